#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace appserver {

// The server's counters, rendered in the Prometheus text format for GET /metrics. Labels
// come from a fixed set (method names the caller vouches for, outcomes, statuses), so that no
// request can add series of its own. Safe from any thread.
class Metrics final {
public:
    // Calls by method and outcome ("ok", "refused", "error").
    void CountCall(const std::string& method, const std::string& outcome);
    // Batches by what happened to them ("generated", "cancelled").
    void CountBatch(const std::string& action);
    void CountResponse(int status);
    // From the whole request read to the answer ready.
    void ObserveLatency(std::chrono::duration<double> seconds);
    void ConnectionOpened() { ++m_openConnections; }
    void ConnectionClosed() { --m_openConnections; }
    std::int64_t OpenConnections() const { return m_openConnections; }
    // Database connections lent out right now; read at each rendering.
    void SetPoolInUse(std::function<std::size_t()> inUse);
    // Further families, rendered by their owner after these at each rendering, outside the
    // counters' lock (they may ask a database). Set before serving.
    void SetMoreFamilies(std::function<std::string()> render) { m_more = std::move(render); }

    std::string Render() const;
    // Render's text of at most kRenderedFor ago: however many GET /metrics come, the
    // counters are rendered once in that time.
    std::string Recent() const;

    static constexpr std::chrono::seconds kRenderedFor{1};

    static constexpr std::array<double, 10> kLatencyBounds = {0.001, 0.0025, 0.005, 0.01, 0.025,
                                                              0.05,  0.1,    0.25,  1.0,  5.0};

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::uint64_t> m_calls;
    std::map<std::string, std::uint64_t> m_batches;
    std::map<int, std::uint64_t> m_responses;
    std::array<std::uint64_t, kLatencyBounds.size() + 1> m_latencyBuckets{};
    double m_latencySum = 0;
    std::uint64_t m_latencyCount = 0;
    std::function<std::size_t()> m_poolInUse;
    std::function<std::string()> m_more;
    std::atomic<std::int64_t> m_openConnections{0};
    // Taken before m_mutex, never after it.
    mutable std::mutex m_renderMutex;
    mutable std::string m_rendered;
    mutable std::chrono::steady_clock::time_point m_renderedAt;
};

}  // namespace appserver
