#pragma once
// The judge a caller hands to a channel's exchange: which of the bytes
// received answer the request that is outstanding.

#include <cstdint>
#include <functional>

// How the bytes received so far stand against the request outstanding:
// the start of its answer (more to come), its whole answer (`Length` bytes,
// the rest being no part of it), or bytes that cannot begin its answer.
// `Reason` says, for anything but an answer, what is wrong with the bytes
// if nothing more follows them.
enum class TReplyState { Partial, Answer, Foreign };
struct TReplyVerdict {
    TReplyState State = TReplyState::Partial;
    int32_t Length = 0;
    const char* Reason = "";
};
using TReplyJudge = std::function<TReplyVerdict(const uint8_t* bytes, int32_t count)>;
