/*
 * Builds the demo rows in memory from fixed seeds, stores them, and then runs two closing batches
 * over them. Products are made first, since the movements take their codes and costs from them;
 * the movements are drawn month by month for each branch and product against a running stock. The
 * rows go in under one write transaction, and the batches run after its commit. The draws depend
 * on their order: adding, removing or moving one changes the data that follow it.
 */
#include "appserver/demo/demo.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "appserver/closing/closing.h"
#include "common/decimal.h"

namespace appserver {

using common::Date;
using common::Decimal;
using common::Month;

namespace {

// A small fixed generator, so the demo data do not depend on the library's.
class Sequence final {
public:
    explicit Sequence(std::uint64_t seed) : m_state(seed) {}
    // The multiplication wraps modulo 2^64, which unsigned arithmetic defines, and the shift keeps
    // the upper 31 bits, because the low bits of such a generator repeat with short periods.
    std::uint32_t Next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    // Both ends are included: Between(1, 8) takes a remainder of 0 to 7 and adds 1. `high` must
    // not be below `low`, or the divisor can become zero.
    int Between(int low, int high) { return low + static_cast<int>(Next() % (high - low + 1)); }

private:
    std::uint64_t m_state;
};

struct Line {
    const char* name;
    int unitCents;  // typical purchase cost of the smallest package
    std::array<const char*, 3> sizes;
};

constexpr Line kLines[] = {
    {"Arroz Agulhinha", 520, {"1 kg", "2 kg", "5 kg"}},
    {"Feijão Carioca", 780, {"500 g", "1 kg", "2 kg"}},
    {"Feijão Preto", 820, {"500 g", "1 kg", "2 kg"}},
    {"Açúcar Cristal", 430, {"1 kg", "2 kg", "5 kg"}},
    {"Café Torrado e Moído", 1590, {"250 g", "500 g", "1 kg"}},
    {"Óleo de Soja", 690, {"900 ml", "1,5 l", "5 l"}},
    {"Farinha de Trigo", 480, {"1 kg", "2 kg", "5 kg"}},
    {"Farinha de Mandioca", 560, {"500 g", "1 kg", "2 kg"}},
    {"Macarrão Espaguete", 390, {"500 g", "1 kg", "2 kg"}},
    {"Sal Refinado", 210, {"1 kg", "2 kg", "5 kg"}},
    {"Leite em Pó Integral", 1890, {"200 g", "400 g", "800 g"}},
    {"Achocolatado em Pó", 890, {"200 g", "400 g", "800 g"}},
    {"Molho de Tomate", 250, {"300 g", "340 g", "520 g"}},
    {"Extrato de Tomate", 310, {"140 g", "190 g", "340 g"}},
    {"Biscoito Cream Cracker", 420, {"200 g", "400 g", "800 g"}},
    {"Sabão em Pó", 1150, {"500 g", "1 kg", "2 kg"}},
    {"Detergente Líquido", 230, {"500 ml", "1 l", "5 l"}},
    {"Amaciante de Roupas", 980, {"500 ml", "2 l", "5 l"}},
    {"Água Sanitária", 390, {"1 l", "2 l", "5 l"}},
    {"Desinfetante", 520, {"500 ml", "1 l", "2 l"}},
    {"Papel Higiênico", 1690, {"4 rolos", "12 rolos", "16 rolos"}},
    {"Creme Dental", 350, {"50 g", "90 g", "180 g"}},
    {"Sabonete", 210, {"85 g", "90 g", "180 g"}},
    {"Xampu", 1250, {"200 ml", "350 ml", "750 ml"}},
    {"Fubá Mimoso", 330, {"500 g", "1 kg", "2 kg"}},
    {"Aveia em Flocos", 590, {"170 g", "250 g", "500 g"}},
    {"Vinagre de Álcool", 240, {"500 ml", "750 ml", "1 l"}},
    {"Azeite de Oliva", 2990, {"250 ml", "500 ml", "1 l"}},
    {"Margarina", 650, {"250 g", "500 g", "1 kg"}},
    {"Goiabada", 480, {"300 g", "400 g", "600 g"}},
    {"Milho Verde em Conserva", 290, {"170 g", "200 g", "2 kg"}},
    {"Ervilha em Conserva", 280, {"170 g", "200 g", "2 kg"}},
    {"Sardinha em Óleo", 590, {"125 g", "250 g", "1 kg"}},
    {"Atum Ralado", 790, {"170 g", "300 g", "1 kg"}},
};

constexpr const char* kBrands[] = {"Bom Sabor",   "Tropical",  "Serra Azul",
                                   "Vale Verde",  "Primavera", "Estrela do Sul",
                                   "Santa Clara", "Recanto",   "Boa Safra"};

struct DemoProduct {
    std::string code;
    std::string name;
    int unitCents;
};

// Numbers the products in table order, 34 lines with 3 sizes and 3 brands each, so the codes run
// from 000001 to 000306; a line added in the middle renumbers those after it.
std::vector<DemoProduct> Products() {
    std::vector<DemoProduct> products;
    Sequence random(47520);
    int number = 0;
    for (const Line& line : kLines) {
        for (std::size_t size = 0; size < line.sizes.size(); ++size) {
            // Three brands of each package size, picked apart so lines differ.
            std::size_t first = random.Next() % std::size(kBrands);
            for (std::size_t b = 0; b < 3; ++b) {
                // Steps of two through nine brands cannot repeat within three picks: first = 7
                // gives 7, 0 and 2.
                const char* brand = kBrands[(first + b * 2) % std::size(kBrands)];
                char code[16];
                std::snprintf(code, sizeof code, "%06d", ++number);
                // The three sizes cost 1, 3 and 5 times the base, varied by 90 to 115 percent.
                // Multiplying before dividing keeps the cents: 520 at the third size with 115
                // gives 520 * 5 * 115 / 100 = 2990.
                int cents = line.unitCents * (1 + static_cast<int>(size) * 2) *
                            random.Between(90, 115) / 100;
                products.push_back(
                    {code, std::string(line.name) + " " + brand + " " + line.sizes[size], cents});
            }
        }
    }
    return products;
}

struct DemoBranch {
    const char* code;
    const char* name;
    const char* company;
    int share;  // percent of the products the branch carries
};

constexpr DemoBranch kBranches[] = {
    {"0001", "Comercial Ipiranga - Matriz", "01", 100},
    {"0002", "Comercial Ipiranga - Campinas", "01", 70},
    {"0003", "Distribuidora Porto Alegre", "02", 60},
};

// One MOVESTOQUE row before it is written; `type` is 'E' where Movements adds to its running stock
// and 'S' where it takes from it.
struct Movement {
    std::string branch;
    std::string product;
    std::string date;
    char type;
    Decimal qty;
    Decimal value;
};

// Values go in as bound parameters, six per row, in the order of the column list, so a full chunk
// binds 1200. 450 movements make statements of 200, 200 and 50 rows, and an empty list runs none.
void InsertMovements(db::Database& db, const std::vector<Movement>& movements) {
    // Many rows per statement: one round trip per chunk instead of per row.
    constexpr std::size_t kChunk = 200;
    for (std::size_t start = 0; start < movements.size(); start += kChunk) {
        std::size_t end = std::min(movements.size(), start + kChunk);
        std::string sql =
            "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, "
            "QTMOVIMENTO, VRMOVIMENTO) VALUES ";
        db::Params params;
        for (std::size_t i = start; i < end; ++i) {
            const Movement& m = movements[i];
            sql += i == start ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
            params.insert(params.end(),
                          {m.branch, m.product, m.date, std::string(1, m.type),
                           m.qty.ToString(kQuantityPlaces), m.value.ToString(kValuePlaces)});
        }
        db.Execute(sql, params);
    }
}

std::vector<Movement> Movements(const std::vector<DemoProduct>& products, const Date& today) {
    std::vector<Movement> movements;
    Sequence random(1899);
    Month last = Month::Of(today);
    Month first = last;
    // Five steps back plus the current month make six: for a day in March the first month is
    // October.
    for (int i = 0; i < 5; ++i) {
        first = first.Previous();
    }
    for (const DemoBranch& branch : kBranches) {
        for (const DemoProduct& product : products) {
            // One draw per branch and product decides whether the branch carries it in all six
            // months; a share of 100 never skips, as the draw is at most 100.
            if (random.Between(1, 100) > branch.share) {
                continue;
            }
            // Starting at zero, below the threshold of 40, makes the first month restock, so there
            // is something to sell.
            long stock = 0;
            for (Month month = first; month <= last; month = month.Next()) {
                // On the 15th, the current month draws days 1 to 15 only; earlier months use their
                // full length.
                int lastDay = month == last ? today.day : month.LastDay().day;
                auto day = [&] {
                    return Date{month.year, month.month, random.Between(1, lastDay)}.ToIso();
                };
                // Most months restock; some sell from what is left.
                if (stock < 40 || random.Between(1, 100) <= 70) {
                    for (int n = random.Between(1, 2); n > 0; --n) {
                        int qty = random.Between(2, 20) * 10;
                        int unit = product.unitCents * random.Between(92, 108) / 100;
                        // Quantity times unit cost stays in whole cents, 120 units at 520 giving
                        // 62400. The braces evaluate left to right, so the day is drawn after the
                        // quantity and the cost.
                        movements.push_back({branch.code, product.code, day(), 'E',
                                             Decimal::FromInteger(qty),
                                             Decimal::FromScaled(std::int64_t{qty} * unit, 2)});
                        stock += qty;
                    }
                }
                for (int n = random.Between(1, 3); n > 0 && stock > 0; --n) {
                    // An exit takes at most what is left: with 15 in stock and a draw of 40 it
                    // takes 15, and the loop ends. What remains carries over into the next month.
                    long qty = std::min<long>(stock, random.Between(1, 8) * 5);
                    movements.push_back({branch.code, product.code, day(), 'S',
                                         Decimal::FromInteger(qty), Decimal()});
                    stock -= qty;
                }
            }
        }
    }
    return movements;
}

// Branch and month are enough to rebuild the same code for PostBatch: branch 0001 in March 2024
// gives SAI0001202403.
std::string DemoBatchCode(const char* branch, Month month) {
    char code[24];
    std::snprintf(code, sizeof code, "SAI%s%04d%02d", branch, month.year, month.month);
    return code;
}

}  // namespace

bool InsertDemoData(db::Database& db, const Date& today, const LedgerAccounts& accounts) {
    {
        db::Transaction transaction(db, db::TransactionKind::Write);
        // One row in FILIAL is enough to count as filled; the return leaves before anything is
        // inserted or committed.
        if (!db.Query("SELECT 1 FROM FILIAL LIMIT 1").empty()) {
            return false;
        }
        for (const DemoBranch& branch : kBranches) {
            db.Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, ?)",
                       {branch.code, branch.name, branch.company});
        }
        std::vector<DemoProduct> products = Products();
        for (const DemoProduct& product : products) {
            db.Execute("INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO) VALUES (?, ?)",
                       {product.code, product.name});
        }
        InsertMovements(db, Movements(products, today));
        transaction.Commit();
    }

    Month current = Month::Of(today);
    // Both batch months fall inside the six months of movements: for a day in June they are
    // February and May, with movements from January on.
    Month posted = current.Previous().Previous().Previous().Previous();
    Month generated = current.Previous();
    const char* branch = kBranches[0].code;
    const char* company = kBranches[0].company;
    for (Month month : {posted, generated}) {
        BatchOutcome outcome = GenerateBatch(db, accounts, company, branch, month.FirstDay(),
                                             DemoBatchCode(branch, month));
        if (!outcome.Ok()) {
            throw std::runtime_error("demo batch: " + outcome.answer);
        }
    }
    // Only the older batch is posted. An empty answer means success; other text becomes an
    // exception.
    std::string failure = PostBatch(db, company, DemoBatchCode(branch, posted));
    if (!failure.empty()) {
        throw std::runtime_error("demo batch: " + failure);
    }
    return true;
}

}  // namespace appserver
