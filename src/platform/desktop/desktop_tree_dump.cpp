/*
 * Builds a JSON text by appending to a single string while WalkShown visits the scene, and
 * separately writes text to disk. The walk hands each node over with its frame, which turns the
 * node's local corners into window coordinates. Names and texts go through one escaping helper and
 * measurements through one number helper, so the output stays parseable whatever the nodes hold.
 * Optional keys are left out when empty, so readers must accept their absence.
 */
#include "platform/desktop/desktop_tree_dump.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/desktop/desktop_hit.hpp"
#include "platform/node.hpp"

namespace ludo::desktop {

namespace {

void quoted(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
}

void number(std::string& out, float v) {
    char buf[32];
    // JSON has no NaN or infinity, so either is written as 0.0; 12.34 becomes 12.3.
    std::snprintf(buf, sizeof buf, "%.1f", std::isfinite(v) ? double(v) : 0.0);
    out += buf;
}

}  // namespace

std::string DumpTree(Node& root, const Affine& rootFrame, const std::string& scene, int pixelWidth, int pixelHeight) {
    std::string out = "{\"scene\":";
    quoted(out, scene);
    out += ",\"width\":" + std::to_string(pixelWidth) + ",\"height\":" + std::to_string(pixelHeight);
    out += ",\"canvas\":[";
    number(out, root.size.x);
    out += ',';
    number(out, root.size.y);
    out += "],\"nodes\":[";
    bool first = true;
    auto visit = [&](Node& n, const Affine& f) {
        const float hw = n.size.x / 2, hh = n.size.y / 2;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        // All four corners are needed because the frame may rotate the node: a 100 by 40 node
        // turned a quarter gives a box 40 wide and 100 high. Local coordinates start at the node's
        // centre, hence the half sizes.
        for (Vec2 corner : {Vec2{-hw, -hh}, Vec2{hw, -hh}, Vec2{hw, hh}, Vec2{-hw, hh}}) {
            const Vec2 p = f.apply(corner);
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        if (!first) out += ',';
        first = false;
        out += "{\"name\":";
        quoted(out, n.name());
        out += ",\"parent\":";
        // A node without a parent gets an empty string, so the key is present for every node.
        quoted(out, n.parent() ? n.parent()->name() : std::string());
        out += ",\"x\":";
        number(out, x0);
        out += ",\"y\":";
        number(out, y0);
        out += ",\"w\":";
        number(out, x1 - x0);
        out += ",\"h\":";
        number(out, y1 - y0);
        if (!n.picture.empty()) {
            out += ",\"picture\":";
            quoted(out, n.picture);
        }
        if (!n.text.empty()) {
            out += ",\"text\":";
            quoted(out, n.text);
        }
        out += ",\"color\":[" + std::to_string(n.color.r) + ',' + std::to_string(n.color.g) + ',' +
               std::to_string(n.color.b) + ',' + std::to_string(n.color.a) + ']';
        if (!n.tags.empty()) {
            out += ",\"tags\":{";
            bool firstTag = true;
            for (const auto& [k, v] : n.tags) {
                if (!firstTag) out += ',';
                firstTag = false;
                quoted(out, k);
                out += ':';
                quoted(out, v);
            }
            out += '}';
        }
        if (n.clickable()) {
            out += ",\"button\":true,\"interactable\":";
            out += n.interactable ? "true" : "false";
            const Vec2 centre = f.apply({0, 0});
            out += ",\"tappable\":";
            // The same hit test as for a real click, so a button whose centre is covered by
            // another button reports false.
            out += ButtonAt(root, rootFrame, centre) == &n ? "true" : "false";
        }
        out += '}';
    };
    WalkShown(root, rootFrame, visit);
    out += "]}\n";
    return out;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    // The temporary lies beside the target, since a rename cannot cross file systems.
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close;
    // the rename must wait for it.
    if (std::fclose(f) != 0) ok = false;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

}  // namespace ludo::desktop
