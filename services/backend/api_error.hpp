#pragma once
// Errors of the backend as a player-facing client receives them: a number the
// game may branch on, a short stable name and a sentence fit to be shown.
#include <cstdint>
#include <string>

namespace ludo::backend {

enum class ErrorCode : int {
    InvalidRequest = 1000,
    InvalidTitleId = 1001,
    RequestTooLarge = 1002,
    UnknownCall = 1003,
    NotAuthenticated = 1010,
    SessionExpired = 1011,
    AccountNotFound = 1020,
    InvalidEmailOrPassword = 1021,
    EmailAddressNotAvailable = 1022,
    InvalidEmailAddress = 1023,
    InvalidPassword = 1024,
    InvalidCustomId = 1025,
    InvalidSocialToken = 1030,
    LinkedAccountAlreadyClaimed = 1031,
    AccountAlreadyLinked = 1032,
    InvalidKey = 1040,
    ValueTooLong = 1041,
    TooManyKeysInUpdate = 1042,
    TooManyKeysForPlayer = 1043,
    InvalidDisplayName = 1044,
    NotAllowed = 1050,
    FriendNotFound = 1060,
    UsersAlreadyFriends = 1061,
    CannotBefriendSelf = 1062,
    TooManyFriends = 1063,
    InvalidAppId = 1070,
    InvalidResetToken = 1080,
    ServiceBusy = 1090,
    TooManyRequests = 1091,
    InternalError = 1099,
};

struct ApiError {
    ErrorCode code = ErrorCode::InternalError;
    std::string message;
    int64_t retryAfter = 0;  // seconds, when the call may be made again

    int httpStatus() const;
    const char* name() const;  // e.g. "AccountNotFound"
};

const char* errorName(ErrorCode code);

}  // namespace ludo::backend
