#pragma once

#include <cstddef>
#include <string>

#include "protocol/rpc.h"

// The reader's own measure, apart so that its tests can read a body in slices of any size.
namespace proto::reader {

// A table answer's rows are indexed at least this many bytes of whole rows at a time.
inline constexpr std::size_t kRowSliceBytes = 256 * 1024;

// proto::DecodeResponse with the rows read `sliceBytes` at a time.
Response DecodeResponse(const std::string& body, TableSink& sink, std::size_t sliceBytes);

}  // namespace proto::reader
