#pragma once

#include <memory>
#include <string>

namespace appserver {

// The rest of a response body, written piece by piece as the transport pulls it, so that a
// large answer is sent as it is written instead of held whole. Pulled from one thread at a
// time, not necessarily the same one each time.
class BodyProducer {
public:
    virtual ~BodyProducer() = default;
    // Appends the next piece to `out`; false once the body is complete (that call may still
    // append its last piece).
    virtual bool Next(std::string& out) = 0;
};

// A response body: its start, and the producer of the rest when there is more.
struct Body {
    std::string start;
    std::unique_ptr<BodyProducer> rest;

    // The whole body as one text.
    std::string Whole() && {
        std::string whole = std::move(start);
        while (rest && rest->Next(whole)) {
        }
        return whole;
    }
};

}  // namespace appserver
