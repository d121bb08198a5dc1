/*
 * Derives from a backend error code the two things an answer needs: a text name and an HTTP
 * status. ApiError::name goes through errorName, while httpStatus has its own switch that groups
 * codes by kind of failure. Both depend on the code alone and keep no state, so they can be called
 * in any order. A new code needs a case in errorName, and one in httpStatus unless 400 suits it.
 */
#include "services/backend/api_error.hpp"

namespace ludo::backend {

// Returns string literals, which live as long as the program, so callers neither free nor copy
// them.
const char* errorName(ErrorCode code) {
    // Has no default on purpose of checking: compilers that warn about unhandled enumerators can
    // then point at a code without a name.
    switch (code) {
        case ErrorCode::InvalidRequest: return "InvalidRequest";
        case ErrorCode::InvalidTitleId: return "InvalidTitleId";
        case ErrorCode::RequestTooLarge: return "RequestTooLarge";
        case ErrorCode::UnknownCall: return "UnknownCall";
        case ErrorCode::NotAuthenticated: return "NotAuthenticated";
        case ErrorCode::SessionExpired: return "SessionExpired";
        case ErrorCode::AccountNotFound: return "AccountNotFound";
        case ErrorCode::InvalidEmailOrPassword: return "InvalidEmailOrPassword";
        case ErrorCode::EmailAddressNotAvailable: return "EmailAddressNotAvailable";
        case ErrorCode::InvalidEmailAddress: return "InvalidEmailAddress";
        case ErrorCode::InvalidPassword: return "InvalidPassword";
        case ErrorCode::InvalidCustomId: return "InvalidCustomId";
        case ErrorCode::InvalidSocialToken: return "InvalidSocialToken";
        case ErrorCode::LinkedAccountAlreadyClaimed: return "LinkedAccountAlreadyClaimed";
        case ErrorCode::AccountAlreadyLinked: return "AccountAlreadyLinked";
        case ErrorCode::InvalidKey: return "InvalidKey";
        case ErrorCode::ValueTooLong: return "ValueTooLong";
        case ErrorCode::TooManyKeysInUpdate: return "TooManyKeysInUpdate";
        case ErrorCode::TooManyKeysForPlayer: return "TooManyKeysForPlayer";
        case ErrorCode::InvalidDisplayName: return "InvalidDisplayName";
        case ErrorCode::NotAllowed: return "NotAllowed";
        case ErrorCode::FriendNotFound: return "FriendNotFound";
        case ErrorCode::UsersAlreadyFriends: return "UsersAlreadyFriends";
        case ErrorCode::CannotBefriendSelf: return "CannotBefriendSelf";
        case ErrorCode::TooManyFriends: return "TooManyFriends";
        case ErrorCode::InvalidAppId: return "InvalidAppId";
        case ErrorCode::InvalidResetToken: return "InvalidResetToken";
        case ErrorCode::ServiceBusy: return "ServiceBusy";
        case ErrorCode::TooManyRequests: return "TooManyRequests";
        case ErrorCode::InternalError: return "InternalError";
    }
    // Reached only by a value that matches no case, such as an integer cast to ErrorCode; the
    // result is therefore never null.
    return "InternalError";
}

const char* ApiError::name() const { return errorName(code); }

// Similar names need not share a status: InvalidSocialToken is 401 but InvalidResetToken falls to
// 400, and TooManyRequests is 429 but TooManyFriends is 400.
int ApiError::httpStatus() const {
    switch (code) {
        case ErrorCode::NotAuthenticated:
        case ErrorCode::SessionExpired:
        case ErrorCode::InvalidEmailOrPassword:
        case ErrorCode::InvalidSocialToken: return 401;
        case ErrorCode::NotAllowed: return 403;
        case ErrorCode::AccountNotFound:
        case ErrorCode::FriendNotFound:
        case ErrorCode::UnknownCall: return 404;
        // These four clash with something already stored, rather than being malformed.
        case ErrorCode::EmailAddressNotAvailable:
        case ErrorCode::LinkedAccountAlreadyClaimed:
        case ErrorCode::AccountAlreadyLinked:
        case ErrorCode::UsersAlreadyFriends: return 409;
        case ErrorCode::RequestTooLarge: return 413;
        case ErrorCode::ServiceBusy: return 503;
        case ErrorCode::TooManyRequests: return 429;
        case ErrorCode::InternalError: return 500;
        // Covers the codes that fault the request's content, such as InvalidKey or ValueTooLong.
        // It also hides a forgotten case from compiler warnings, so a new code for a failure on
        // the server's side must be listed above or it will blame the caller.
        default: return 400;
    }
}

}  // namespace ludo::backend
