#pragma once

// The body of an answer as the client's transports take it in. Private to framework/net:
// included by beast_transport.h, inside its hidden Beast.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>

#include "framework/net/transport.h"

namespace net::detail {

// Pages of the process's own for bytes whose number is not known ahead. They grow where they
// stand (mremap moves the pages, not the bytes) and are given back a part at a time as their
// bytes are copied out.
class GrowingPages final {
public:
    GrowingPages() = default;
    GrowingPages(const GrowingPages&) = delete;
    GrowingPages& operator=(const GrowingPages&) = delete;
    ~GrowingPages() { Release(); }

    std::size_t Size() const { return m_size; }

    // Where the next `bytes` go; nullptr when the system has no more pages.
    char* Extend(std::size_t bytes) {
        if (m_size + bytes > m_capacity) {
            const std::size_t capacity = std::max({kFirst, 2 * m_capacity, m_size + bytes});
            void* pages = m_data == nullptr
                              ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                              : ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
            if (pages == MAP_FAILED) {
                return nullptr;
            }
            m_data = static_cast<char*>(pages);
            m_capacity = capacity;
        }
        char* const at = m_data + m_size;
        m_size += bytes;
        return at;
    }

    // Appends the bytes to `out`, each step's pages given back once copied, so that the bytes
    // are never held twice over.
    void MoveInto(std::string& out) {
        for (std::size_t at = 0; at < m_size; at += kStep) {
            const std::size_t bytes = std::min(kStep, m_size - at);
            out.append(m_data + at, bytes);
            ::madvise(m_data + at, bytes, MADV_DONTNEED);
        }
        Release();
    }

private:
    static constexpr std::size_t kFirst = 256 * 1024;
    static constexpr std::size_t kStep = 1024 * 1024;  // a multiple of the page size

    void Release() {
        if (m_data != nullptr) {
            ::munmap(m_data, m_capacity);
        }
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// A Beast body that takes an answer into a std::string with kReplyRoom free after it. An
// announced length is reserved at once; an answer without one (chunked) goes to pages of its
// own and is copied into the string once, at its end: a string grown as the bytes came would
// copy itself at each doubling, old and new side by side, near twice the body.
struct AnswerBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
            ec = {};
            m_announced = length.has_value();
            if (m_announced) {
                m_body.reserve(*length + kReplyRoom);
            }
        }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, boost::beast::error_code& ec) {
            const std::size_t bytes = boost::beast::buffer_bytes(buffers);
            char* to = m_announced ? Append(bytes) : m_pages.Extend(bytes);
            if (to == nullptr) {
                ec = boost::beast::http::error::buffer_overflow;
                return 0;
            }
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                std::memcpy(to, buffer.data(), buffer.size());
                to += buffer.size();
            }
            ec = {};
            return bytes;
        }

        void finish(boost::beast::error_code& ec) {
            ec = {};
            if (!m_announced) {
                m_body.reserve(m_body.size() + m_pages.Size() + kReplyRoom);
                m_pages.MoveInto(m_body);
            }
        }

    private:
        char* Append(std::size_t bytes) {
            const std::size_t at = m_body.size();
            m_body.resize(at + bytes);
            return m_body.data() + at;
        }

        value_type& m_body;
        bool m_announced = false;
        GrowingPages m_pages;
    };
};

}  // namespace net::detail
