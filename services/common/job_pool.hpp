#pragma once
// A few threads running queued jobs in order, with a bounded queue: a job that finds it full
// is refused at once (its caller answers "busy") while the ones admitted before go on. Used
// for whatever may block (storage, hashing) so that it never holds a thread that others wait on.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ludo::common {

class JobPool {
public:
    JobPool(size_t threads, size_t maxQueued) : maxQueued_(maxQueued) {
        for (size_t i = 0; i < std::max<size_t>(1, threads); ++i) threads_.emplace_back([this] { loop(); });
    }
    ~JobPool() { stop(); }
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // False when the pool stops or its queue is full.
    bool post(std::function<void()> job) {
        {
            std::lock_guard lk(mu_);
            if (stopping_ || queue_.size() >= maxQueued_) return false;
            queue_.push_back(std::move(job));
        }
        cv_.notify_one();
        return true;
    }
    // Runs what was admitted, then joins.
    void stop() {
        {
            std::lock_guard lk(mu_);
            if (stopping_ && threads_.empty()) return;
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(mu_);
                cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }

    size_t maxQueued_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ludo::common
