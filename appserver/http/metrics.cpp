/*
 * Calls, batches, statuses and latencies are added up under one mutex and turned into Prometheus
 * text on demand. Render gets the extra families before it takes that mutex, writes its own
 * families under it and appends the extra text last. Recent keeps the last text behind a second
 * mutex and calls Render only when that text is missing or too old.
 */
#include "appserver/http/metrics.h"

#include <sstream>

namespace appserver {

void Metrics::CountCall(const std::string& method, const std::string& outcome) {
    std::lock_guard lock(m_mutex);
    ++m_calls[{method, outcome}];
}

void Metrics::CountBatch(const std::string& action) {
    std::lock_guard lock(m_mutex);
    ++m_batches[action];
}

void Metrics::CountResponse(int status) {
    std::lock_guard lock(m_mutex);
    ++m_responses[status];
}

void Metrics::ObserveLatency(std::chrono::duration<double> seconds) {
    std::size_t bucket = 0;
    // Upper bounds are inclusive: 0.003 s passes 0.001 and 0.0025 and lands in slot 2 (0.005).
    // Above 5.0 the loop ends at slot 10, the extra one past the bounds.
    while (bucket < kLatencyBounds.size() && seconds.count() > kLatencyBounds[bucket]) {
        ++bucket;
    }
    std::lock_guard lock(m_mutex);
    ++m_latencyBuckets[bucket];
    m_latencySum += seconds.count();
    ++m_latencyCount;
}

void Metrics::SetPoolInUse(std::function<std::size_t()> inUse) {
    std::lock_guard lock(m_mutex);
    m_poolInUse = std::move(inUse);
}

std::string Metrics::Render() const {
    const std::string more = m_more ? m_more() : std::string();
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    auto family = [&](const char* name, const char* type, const char* help) {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
    };
    family("lvx_rpc_calls_total", "counter", "JSON-RPC calls by method and outcome.");
    for (const auto& [key, count] : m_calls) {
        out << "lvx_rpc_calls_total{method=\"" << key.first << "\",outcome=\"" << key.second
            << "\"} " << count << '\n';
    }
    family("lvx_rpc_call_duration_seconds", "histogram",
           "Time from a call fully received to its answer ready.");
    // The slots hold separate counts, but the format wants each bucket to include the smaller
    // ones: slots 2, 3, 1 are written as 2, 5, 6.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kLatencyBounds.size(); ++i) {
        cumulative += m_latencyBuckets[i];
        out << "lvx_rpc_call_duration_seconds_bucket{le=\"" << kLatencyBounds[i] << "\"} "
            << cumulative << '\n';
    }
    cumulative += m_latencyBuckets.back();
    out << "lvx_rpc_call_duration_seconds_bucket{le=\"+Inf\"} " << cumulative << '\n'
        << "lvx_rpc_call_duration_seconds_sum " << m_latencySum << '\n'
        << "lvx_rpc_call_duration_seconds_count " << m_latencyCount << '\n';
    family("lvx_http_responses_total", "counter", "HTTP answers by status.");
    for (const auto& [status, count] : m_responses) {
        out << "lvx_http_responses_total{status=\"" << status << "\"} " << count << '\n';
    }
    family("lvx_http_open_connections", "gauge", "Client connections open now.");
    out << "lvx_http_open_connections " << m_openConnections << '\n';
    family("lvx_db_pool_in_use", "gauge", "Database connections lent to calls now.");
    // The callback runs with m_mutex held, so it must not call back into a method that locks it:
    // the mutex is not recursive.
    out << "lvx_db_pool_in_use " << (m_poolInUse ? m_poolInUse() : 0) << '\n';
    family("lvx_batches_total", "counter", "Accounting batches generated and cancelled.");
    // Both actions are written even at 0, so their series exist from the first rendering. A new
    // action needs its name added here to show up.
    for (const char* action : {"generated", "cancelled"}) {
        auto found = m_batches.find(action);
        out << "lvx_batches_total{action=\"" << action << "\"} "
            << (found == m_batches.end() ? 0 : found->second) << '\n';
    }
    out << more;
    return out.str();
}

std::string Metrics::Recent() const {
    // Held during Render as well, so requests that come together wait for one rendering and share
    // its text.
    std::lock_guard lock(m_renderMutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_rendered.empty() || now - m_renderedAt >= kRenderedFor) {
        m_rendered = Render();
        // The time taken before rendering is stored, so a slow rendering counts towards the text's
        // age.
        m_renderedAt = now;
    }
    return m_rendered;
}

}  // namespace appserver
