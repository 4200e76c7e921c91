#include "bench/dataset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "appserver/closing/batches.h"
#include "appserver/db/schema.h"

namespace bench {
namespace {

using namespace appserver;
using common::Date;
using common::Month;
namespace fs = std::filesystem;

const std::string kOpeningBatch = "ABERTURA";

// Bumped whenever the generated data change (init brings a kept file to the schema).
constexpr int kGeneratorVersion = 4;

class Sequence final {
public:
    explicit Sequence(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state >> 33;
    }
    int Between(int low, int high) { return low + static_cast<int>(Next() % (high - low + 1)); }
    double Unit() { return static_cast<double>(Next() % 1000000) / 1000000.0; }

private:
    std::uint64_t m_state;
};

std::string ProductCode(int index) {
    char code[16];
    std::snprintf(code, sizeof code, "P%07d", index);
    return code;
}

constexpr const char* kWords[] = {"Arroz",   "Feijão", "Óleo",     "Café",    "Açúcar", "Farinha",
                                  "Sabão",   "Leite",  "Biscoito", "Molho",   "Sal",    "Azeite",
                                  "Vinagre", "Xampu",  "Goiabada", "Sardinha"};

std::string ProductName(int index) {
    // Names that do not follow the codes, so the answer's order is the server's work.
    std::uint64_t mixed = static_cast<std::uint64_t>(index) * 2654435761ULL;
    return std::string(kWords[mixed % std::size(kWords)]) + " " + kWords[(mixed >> 8) % 16] + " " +
           std::to_string(mixed % 99991);
}

bool ThreeDecimals(int product) {
    return product % 5 == 0;
}
// Products that sell more than they buy end the month below zero.
bool Oversold(int product) {
    return product % 23 == 7;
}
int UnitCents(int product) {
    return 150 + (product * 37) % 4850;
}

std::string Quantity(Sequence& random, int product) {
    int whole = random.Between(1, 20);
    if (!ThreeDecimals(product)) {
        return std::to_string(whole);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", whole, random.Between(1, 999));
    return text;
}

std::string Value(const std::string& quantity, int product, Sequence& random) {
    double cents = std::stod(quantity) * UnitCents(product) * (0.9 + 0.2 * random.Unit());
    long rounded = static_cast<long>(cents + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld", rounded / 100, rounded % 100);
    return text;
}

// The date of movement `index` of a month's `count`. In date order, as a company's
// movements arrive, the days follow the index and so do the times within a day; shuffled,
// both are drawn at random. One date in ten has a time of day when `withTime`.
std::string Day(Sequence& dates, Month month, std::int64_t index, std::int64_t count, bool shuffled,
                bool withTime) {
    const int days = month.LastDay().day;
    const std::int64_t spread = index * days;
    const int day = shuffled ? dates.Between(1, days) : static_cast<int>(spread / count) + 1;
    std::string date = Date{month.year, month.month, day}.ToIso();
    if (withTime && dates.Between(1, 10) == 1) {
        // Seconds from 07:00 to 19:59.
        const int second = shuffled ? dates.Between(0, 13 * 3600 - 1)
                                    : static_cast<int>(spread % count * (13 * 3600) / count);
        char time[32];
        std::snprintf(time, sizeof time, " %02d:%02d:%02d", 7 + second / 3600, second / 60 % 60,
                      second % 60);
        date += time;
    }
    return date;
}

// The product of one movement: skewed towards few products, spread over the codes.
int SkewedProduct(Sequence& random, int products) {
    double u = random.Unit();
    int rank = static_cast<int>(products * u * u * u);
    return static_cast<int>((static_cast<std::int64_t>(rank) * 7919 + 13) % products);
}

const std::string kMovementTable = "MOVESTOQUE";
const std::vector<std::string> kMovementColumns = {"CDFILIAL",    "CDPRODUTO",   "DTMOVIMENTO",
                                                   "TPMOVIMENTO", "QTMOVIMENTO", "VRMOVIMENTO"};

Month FirstMonth(const DatasetShape& shape) {
    Month month = kClosingMonth;
    for (int i = 1; i < shape.months; ++i) {
        month = month.Previous();
    }
    return month;
}

// The month before the first: one inflow per product, an outflow for every third.
void InsertOpeningMonth(db::Database& db, const std::string& branch, const DatasetShape& shape,
                        Sequence& random) {
    const std::string day = FirstMonth(shape).Previous().FirstDay().ToIso();
    int next = 0;
    db.InsertRows(kMovementTable, kMovementColumns, [&](db::Params& row) {
        if (next == 2 * shape.products) {
            return false;
        }
        int product = next / 2;
        bool outflow = next++ % 2 == 1;
        if (outflow && product % 3 != 0) {
            row = {branch,           ProductCode(product), day,
                   std::string("S"), std::string("5"),     std::string("0")};
            return true;
        }
        std::string qty = std::to_string(random.Between(20, 200));
        row = {branch, ProductCode(product),       day, std::string("E"),
               qty,    Value(qty, product, random)};
        return true;
    });
}

void InsertMonths(db::Database& db, const std::string& branch, const DatasetShape& shape,
                  Sequence& random, bool withTime) {
    Month month = FirstMonth(shape);
    std::int64_t inMonth = 0;
    // Dates drawn apart, so that both orders hold the same movements but for their dates.
    Sequence dates(2026);
    db.InsertRows(kMovementTable, kMovementColumns, [&](db::Params& row) {
        if (inMonth == shape.movementsPerMonth) {
            if (month == kClosingMonth) {
                return false;
            }
            month = month.Next();
            inMonth = 0;
        }
        const std::int64_t index = inMonth++;
        int product = SkewedProduct(random, shape.products);
        bool outflow = random.Between(1, 100) <= (Oversold(product) ? 80 : 45);
        std::string qty = Quantity(random, product);
        row = {branch,
               ProductCode(product),
               Day(dates, month, index, shape.movementsPerMonth, shape.shuffled, withTime),
               std::string(outflow ? "S" : "E"),
               qty,
               outflow ? std::string("0") : Value(qty, product, random)};
        return true;
    });
}

std::string Stamp(const DatasetShape& shape) {
    std::ostringstream text;
    text << kGeneratorVersion << ' ' << shape.products << ' ' << shape.movementsPerMonth << ' '
         << shape.months << ' ' << shape.frozenOpening << ' ' << shape.shuffled;
    if (shape.branches > 1) {
        text << ' ' << shape.branches;
    }
    return text.str();
}

}  // namespace

std::string BranchCode(int index) {
    char code[16];
    std::snprintf(code, sizeof code, "%04d", index + 1);
    return code;
}

DatasetShape ClosingShape(Size size) {
    switch (size) {
        case Size::Tiny:
            return {300, 3000, 1, true};
        case Size::Quick:
            return {10000, 100000, 1, true};
        case Size::Full:
            return {100000, 1000000, 1, true};
    }
    return {};
}

void FillDataset(const std::string& url, const DatasetShape& shape) {
    std::unique_ptr<db::Database> db = db::Open(url);
    CreateSchema(*db);
    {
        db::Transaction transaction(*db, db::TransactionKind::Write);
        for (int b = 0; b < shape.branches; ++b) {
            db->Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, ?)",
                        {BranchCode(b), b == 0 ? std::string("Matriz") : "Filial " + BranchCode(b),
                         std::string(kCompany)});
        }
        int next = 0;
        db->InsertRows("PRODUTO", {"CDPRODUTO", "NMPRODUTO"}, [&](db::Params& row) {
            if (next == shape.products) {
                return false;
            }
            row = {ProductCode(next), ProductName(next)};
            ++next;
            return true;
        });
        Sequence random(47520);
        for (int b = 0; b < shape.branches; ++b) {
            if (shape.frozenOpening) {
                InsertOpeningMonth(*db, BranchCode(b), shape, random);
            }
            // PostgreSQL's DATE holds no time of day.
            InsertMonths(*db, BranchCode(b), shape, random, db->GetEngine() == db::Engine::Sqlite);
        }
        transaction.Commit();
    }
    if (shape.frozenOpening) {
        Month frozen = FirstMonth(shape).Previous();
        for (int b = 0; b < shape.branches; ++b) {
            // Batch codes are the company's: one per branch. Oversold products end the month
            // below zero.
            const std::string code = b == 0 ? kOpeningBatch : kOpeningBatch + BranchCode(b);
            BatchOutcome outcome = GenerateBatch(*db, {.accounts = {}, .allowNegativeStock = true},
                                                 kCompany, BranchCode(b), frozen.FirstDay(), code);
            std::string failure = outcome.Ok() ? PostBatch(*db, kCompany, code) : outcome.answer;
            if (!failure.empty()) {
                throw std::runtime_error("freezing the opening month: " + failure);
            }
        }
    }
}

std::string SqliteDataset(const Options& options, const std::string& name,
                          const DatasetShape& shape) {
    const fs::path file = options.work / (name + "-" + SizeName(options.size) + ".db");
    const fs::path stampFile = file.string() + ".stamp";
    const std::string url = "sqlite:" + file.string();
    // Workloads run side by side (the smoke tests) share a file: one makes it, the others
    // wait for it.
    const int lock = ::open((file.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock " + file.string() + ".lock");
    }
    const struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    std::string stamp;
    if (std::ifstream in(stampFile); in) {
        std::getline(in, stamp);
    }
    if (stamp == Stamp(shape) && fs::exists(file)) {
        // Data kept from a run before may predate a table: init brings it up to date.
        CreateSchema(*db::Open(url));
        return url;
    }
    for (const char* suffix : {"", "-wal", "-shm", ".stamp"}) {
        fs::remove(file.string() + suffix);
    }
    Note("generating " + file.string());
    std::ofstream(file.string()).close();
    FillDataset(url, shape);
    std::ofstream(stampFile) << Stamp(shape) << '\n';
    return url;
}

std::string FreshSqliteCopy(const Options& options, const std::string& name,
                            const DatasetShape& shape) {
    const std::string source = SqliteDataset(options, name, shape).substr(sizeof("sqlite:") - 1);
    const std::string copy =
        (options.work / (name + "-" + SizeName(options.size) + "-run.db")).string();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(copy + suffix);
    }
    // No server has the source open now, so the file and its log copied together are whole.
    fs::copy_file(source, copy);
    if (fs::exists(source + "-wal")) {
        fs::copy_file(source + "-wal", copy + "-wal");
    }
    return "sqlite:" + copy;
}

}  // namespace bench
