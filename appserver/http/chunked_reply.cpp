/*
 * Sends a header and then a body in chunks, with one write and at most one production under way at
 * a time. Start and the two completion handlers, OnWritten and OnProduced, lead to Pump, which
 * reads the flags and decides what to start next. Text moves from the producer to `m_ready`, then
 * to `m_piece` while it is written, and its buffer returns through `m_spare`. An error or the
 * written last chunk leads to Finish, after which Pump does nothing.
 */
#include "appserver/http/chunked_reply.h"

#include <optional>

namespace appserver::httpd {
namespace {

// Its state lives on the loop; only the producer runs on a worker, one piece at a time.
class ChunkedSender final : public std::enable_shared_from_this<ChunkedSender> {
public:
    ChunkedSender(beast::tcp_stream& stream, asio::io_context& loop, asio::thread_pool& workers,
                  http::response<http::empty_body> header, std::unique_ptr<BodyProducer> rest,
                  Clock::duration writeTimeout, std::function<void()> progressed,
                  std::function<void(beast::error_code)> done)
        : m_stream(stream),
          m_loop(loop),
          m_workers(workers),
          m_header(std::move(header)),
          m_serializer(m_header),
          m_rest(std::move(rest)),
          m_writeTimeout(writeTimeout),
          m_progressed(std::move(progressed)),
          m_done(std::move(done)) {
        // The serializer refers to the header and reads it only when writing starts, so this
        // change is still in time.
        m_header.chunked(true);
    }

    void Start(std::string start) {
        // An empty string stays out of `m_ready`, since a chunk of size zero marks the end of the
        // body.
        if (!start.empty()) {
            m_ready = std::move(start);
        }
        m_more = m_rest != nullptr;
        m_writing = true;
        m_stream.expires_after(m_writeTimeout);
        http::async_write_header(m_stream, m_serializer,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->OnWritten(ec);
                                 });
        Pump();
    }

private:
    void Produce() {
        m_producing = true;
        // The worker alone uses `m_rest` until OnProduced runs; the loop keeps off it while
        // `m_producing` is set.
        asio::post(m_workers, [self = shared_from_this(), piece = std::move(m_spare)]() mutable {
            piece.clear();
            bool more = false;
            bool failed = false;
            try {
                more = self->m_rest->Next(piece);
            } catch (const std::exception&) {
                failed = true;
            }
            // Taken before `self` is moved from. Handing `self` on also means the worker's
            // reference is let go on the loop.
            asio::io_context& loop = self->m_loop;
            asio::post(loop,
                       [self = std::move(self), piece = std::move(piece), more, failed]() mutable {
                           self->OnProduced(std::move(piece), more, failed);
                       });
        });
    }

    void OnProduced(std::string piece, bool more, bool failed) {
        m_producing = false;
        if (failed) {
            Finish(asio::error::operation_aborted);
            return;
        }
        m_more = more;
        if (!more) {
            m_rest.reset();
        }
        // An empty piece with more to come is not sent; Pump asks the producer again.
        if (!piece.empty()) {
            m_ready = std::move(piece);
        }
        if (!m_writing) {
            m_progressed();
        }
        Pump();
    }

    // Has the next piece produced while the one before is written.
    void Pump() {
        if (!m_done) {
            return;
        }
        // Nothing is produced while a piece waits in `m_ready`, so a slow client holds the
        // producer back.
        if (!m_ready && m_more && !m_producing) {
            Produce();
        }
        if (m_writing) {
            return;
        }
        if (m_ready) {
            // The chunk's buffers point at this member until OnWritten, so it must not change
            // meanwhile; emptying `m_ready` lets the next piece be produced during the write.
            m_piece = std::move(*m_ready);
            m_ready.reset();
            if (m_more && !m_producing) {
                Produce();
            }
            Write(http::make_chunk(asio::buffer(m_piece)));
        } else if (!m_more && !m_producing) {
            m_last = true;
            Write(http::make_chunk_last());
        }
    }

    // A chunk goes out in as many parts as the socket takes, each one counted as progress.
    template <typename Buffers>
    void Write(const Buffers& buffers) {
        m_writing = true;
        m_stream.expires_after(m_writeTimeout);
        asio::async_write(
            m_stream, buffers,
            [self = shared_from_this()](beast::error_code ec, std::size_t written) {
                // `written` is the running total, zero on the first call, before anything is sent.
                // The stream's deadline is not renewed here, so it covers the whole chunk.
                if (written > 0 && !ec) {
                    self->m_progressed();
                }
                return asio::transfer_all()(ec, written);
            },
            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->OnWritten(ec);
            });
    }

    void OnWritten(beast::error_code ec) {
        m_writing = false;
        if (!ec) {
            m_progressed();
        }
        if (ec || m_last) {
            Finish(ec);
            return;
        }
        // The piece written keeps its room for the next one produced.
        m_spare.swap(m_piece);
        Pump();
    }

    void Finish(beast::error_code ec) {
        if (m_done) {
            // Cleared before the call, so `done` runs once even if a write is still pending when
            // the producer fails.
            std::function<void(beast::error_code)> done = std::move(m_done);
            m_done = nullptr;
            done(ec);
        }
    }

    beast::tcp_stream& m_stream;
    asio::io_context& m_loop;
    asio::thread_pool& m_workers;
    // Must stay declared before the serializer, which is built from it.
    http::response<http::empty_body> m_header;
    http::response_serializer<http::empty_body> m_serializer;
    std::unique_ptr<BodyProducer> m_rest;
    const Clock::duration m_writeTimeout;
    std::function<void()> m_progressed;
    std::function<void(beast::error_code)> m_done;
    std::optional<std::string> m_ready;  // produced, its turn to be written next
    std::string m_piece;                 // being written
    std::string m_spare;                 // room for the next piece
    bool m_more = false;                 // the producer has more to give
    bool m_producing = false;
    bool m_writing = false;
    bool m_last = false;  // the last chunk is on its way
};

}  // namespace

void SendChunked(beast::tcp_stream& stream, asio::io_context& loop, asio::thread_pool& workers,
                 http::response<http::empty_body> header, std::string start,
                 std::unique_ptr<BodyProducer> rest, Clock::duration writeTimeout,
                 std::function<void()> progressed, std::function<void(beast::error_code)> done) {
    // No reference is kept here; the pending handlers hold the sender until the last of them has
    // run.
    std::make_shared<ChunkedSender>(stream, loop, workers, std::move(header), std::move(rest),
                                    writeTimeout, std::move(progressed), std::move(done))
        ->Start(std::move(start));
}

}  // namespace appserver::httpd
