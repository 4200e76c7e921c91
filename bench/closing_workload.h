#pragma once

#include <functional>
#include <string>

#include "bench/closing_check.h"
#include "bench/dataset.h"
#include "bench/harness.h"
#include "common/calendar.h"

namespace bench {

// GetFechamentos of `month` timed over HTTP against the server in its own process.
struct ClosingFigures {
    double seconds = 0;           // median, request to last byte
    double referenceSeconds = 0;  // median of the reference aggregate in the same rounds
    double answerBytes = 0;
    double peakRssBytes = 0;
};

// Runs `rounds` interleaved rounds of the call and of the reference aggregate, and checks
// the last answer; a wrong answer throws.
ClosingFigures MeasureClosing(const std::string& url, common::Month month, int rounds,
                              bool openingFrozen);

// W1 and W1-PG: the closing of the month of `dataset`'s data in date order against the
// reference (its ratio against `timeTarget`), and the server's peak memory against the
// answer's size; then the time on the same movements written in random date order, beside it.
using MakeDataset = std::function<std::string(const std::string& name, const DatasetShape&)>;
void MeasureClosingOrders(const std::string& workload, const Options& options,
                          const MakeDataset& dataset, Target timeTarget);

// The time of one GetFechamentos, request to last byte, leaving the body in `body`.
class ClosingClient;
double TimeClosing(ClosingClient& client, common::Month month, std::string& body);
// Throws when the answer does not check against the reference of its month.
void CheckAnswer(const std::string& body, const ReferenceTotals& reference,
                 const std::map<std::string, ProductTotals>* opening);

// A PostgreSQL database of the throw-away cluster of this run, filled like `name`.
std::string PostgresDataset(const Options& options, const std::string& name,
                            const DatasetShape& shape);

}  // namespace bench
