/*
 * Carries product balances from month to month and holds one month's closing in compact form.
 * Codes become dense ids in ProductTable, reached through OrderedLookup where they arrive sorted,
 * and those ids index both the balances of ClosingChain and the rows of MonthClosing. CloseMonth
 * is the one rule behind both: the chain keeps just the closing balance and cost it yields, while
 * MonthClosing stores its inputs as integers and applies it again whenever figures are asked for.
 * A month's openings and totals must therefore be entered before its figures are read.
 */
#include "appserver/closing/closing.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace appserver {

// A carried cost alone does not make a product show, though MonthClosing::All still lists it.
bool IsShown(const ClosingFigures& f) {
    return !f.qtSaldoIni.IsZero() || !f.vrSaldoIni.IsZero() || !f.qtTotalEntr.IsZero() ||
           !f.vrTotalEntr.IsZero() || !f.qtTotalSaid.IsZero();
}

ClosingFigures CloseMonth(const Balance& opening, const MonthTotals& month) {
    ClosingFigures f;
    f.qtSaldoIni = opening.qty;
    f.vrSaldoIni = opening.value;
    f.qtTotalEntr = month.qtIn;
    f.vrTotalEntr = month.vrIn;
    f.qtTotalSaid = month.qtOut;
    // The inputs above must be set first, as the other figures are derived from them. The opening
    // cost goes in separately because the figures have no field for it.
    common::CloseAtAverageCost(f, opening.cost);
    return f;
}

std::uint32_t ProductTable::AppendCode(std::string_view code) {
    // Offsets into the codes are 32 bits wide, so the whole text has to stay addressable by them.
    if (m_codes.size() + code.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("produtos demais num fechamento");
    }
    const auto at = static_cast<std::uint32_t>(m_codes.size());
    m_codes.append(code);
    return at;
}

// Gives the slot holding the code or, if it is absent, the free slot where it belongs. The index
// must not be empty, its size must be a power of two for the mask to work, and a free slot must
// remain or the probe would not end.
std::size_t ProductTable::Slot(std::string_view code) const {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(code)&mask;
    while (m_slots[at] != kFree && Code(m_slots[at]) != code) {
        at = (at + 1) & mask;
    }
    return at;
}

void ProductTable::Rehash(std::size_t products) {
    std::size_t slots = std::max<std::size_t>(64, m_slots.size());
    // For 100 products the need is 202 slots, so 64 doubles to 128 and then 256. The index never
    // shrinks here.
    while (slots < 2 * (products + 1)) {
        slots *= 2;
    }
    m_slots.assign(slots, kFree);
    for (Id id = 0; id < m_entries.size(); ++id) {
        m_slots[Slot(Code(id))] = id;
    }
}

void ProductTable::Reserve(std::size_t products, std::size_t textBytes) {
    m_entries.reserve(products);
    m_codes.reserve(textBytes);
    if (m_slots.size() < 2 * (products + 1)) {
        Rehash(products);
    }
}

ProductTable::Id ProductTable::Intern(std::string_view code) {
    // Growth comes before the slot is looked up, since a rehash moves every slot. With 64 slots
    // the 33rd product needs 2 * 33 = 66, so the index doubles to 128. An empty index is built
    // here too.
    if (m_slots.size() < 2 * (m_entries.size() + 1)) {
        Rehash(m_entries.size() + 1);
    }
    const std::size_t slot = Slot(code);
    if (m_slots[slot] == kFree) {
        Entry entry;
        // Appending can throw, so it comes before the slot is claimed. The entry must be pushed in
        // the same order as its code, because Code ends each code where the next one starts.
        entry.codeAt = AppendCode(code);
        m_slots[slot] = static_cast<Id>(m_entries.size());
        m_entries.push_back(entry);
    }
    return m_slots[slot];
}

std::optional<ProductTable::Id> ProductTable::Find(std::string_view code) const {
    if (m_slots.empty()) {
        return std::nullopt;
    }
    const Id id = m_slots[Slot(code)];
    return id == kFree ? std::nullopt : std::optional<Id>(id);
}

void ProductTable::SetName(Id id, std::string_view name) {
    Entry& entry = m_entries[id];
    if (entry.nameAt != kUnnamed) {
        return;
    }
    // Five bytes of seven bits hold 35 bits, enough for the 32-bit sizes accepted below.
    constexpr std::size_t kLongestSize = 5;
    // A name longer than a block has one of its own.
    if (m_names.empty() || m_names.back().size() + kLongestSize + name.size() > kBlockBytes) {
        // Keeps the block index within the bits above kBlockBits and short of the value that would
        // collide with kUnnamed.
        if (m_names.size() + 1 >= std::size_t{kUnnamed >> kBlockBits} ||
            name.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("produtos demais num fechamento");
        }
        m_names.emplace_back().reserve(std::max(kBlockBytes, kLongestSize + name.size()));
    }
    std::string& block = m_names.back();
    entry.nameAt = static_cast<std::uint32_t>((m_names.size() - 1) << kBlockBits | block.size());
    // Low bits go first, and a set high bit means another byte follows: a size of 300 is written
    // as 0xAC, 0x02. An empty name still takes one zero byte, so it counts as named.
    for (std::size_t size = name.size();; size >>= 7) {
        if (size < 0x80) {
            block.push_back(static_cast<char>(size));
            break;
        }
        block.push_back(static_cast<char>(0x80 | (size & 0x7F)));
    }
    block.append(name);
}

std::string_view ProductTable::Name(Id id) const {
    const std::uint32_t at = m_entries[id].nameAt;
    if (at == kUnnamed) {
        return {};
    }
    const std::string& block = m_names[at >> kBlockBits];
    std::size_t pos = at & (kBlockBytes - 1);
    std::size_t size = 0;
    // Undoes the size written by SetName: 0xAC gives 44, 0x02 gives 2 << 7 = 256, together 300.
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(block[pos++]);
        size |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            break;
        }
    }
    return std::string_view(block).substr(pos, size);
}

OrderedLookup::OrderedLookup(ProductTable& products)
    : m_products(products), m_runSize(products.Size()) {}

// Codes below the one asked for are passed for good, while a greater one stays for the next call.
// In a run A, C, D, asking for B passes A and stops at C, which a following request for C then
// matches at once.
std::optional<ProductTable::Id> OrderedLookup::Walk(std::string_view code) {
    while (m_at < m_runSize) {
        const auto id = m_byId ? static_cast<ProductTable::Id>(m_at) : m_walked[m_at];
        const int order = m_products.Code(id).compare(code);
        if (order > 0) {
            break;
        }
        ++m_at;
        if (order == 0) {
            return id;
        }
    }
    return std::nullopt;
}

ProductTable::Id OrderedLookup::Intern(std::string_view code) {
    std::optional<ProductTable::Id> id = Walk(code);
    // Every id is recorded, found or new, so that it can be part of the next run.
    m_seen.push_back(id ? *id : m_products.Intern(code));
    return m_seen.back();
}

void OrderedLookup::NextRun() {
    m_walked.swap(m_seen);
    m_seen.clear();
    m_byId = false;
    m_runSize = m_walked.size();
    m_at = 0;
}

void ClosingChain::Advance(const MonthMovements& month) {
    for (const auto& [product, totals] : month) {
        // A product first seen this month opens from zeros.
        if (product >= m_balances.size()) {
            m_balances.resize(product + 1);
        }
        Balance& balance = m_balances[product];
        balance = ClosingBalance(CloseMonth(balance, totals));
    }
}

namespace {

std::int64_t Millionths(common::Decimal figure) {
    std::int64_t millionths = 0;
    // A figure that does not fit is refused rather than rounded, so the stored row gives back
    // exactly what was entered.
    if (!figure.ToMillionths(millionths)) {
        throw std::logic_error("figura de fechamento com mais de seis casas: " +
                               figure.ToShortString());
    }
    return millionths;
}

common::Decimal FromMillionths(std::int64_t millionths) {
    return common::Decimal::FromScaled(millionths, 6);
}

}  // namespace

// Product 5000 is row 904 of block 1. New blocks start zeroed, so ids skipped on the way read as
// having no balance and no movement.
MonthClosing::Row& MonthClosing::At(ProductTable::Id product) {
    while ((product >> kBlockBits) >= m_blocks.size()) {
        m_blocks.push_back(std::make_unique<Row[]>(kBlockRows));
    }
    if (product >= m_size) {
        m_size = product + 1;
        m_moved.resize(m_size);
    }
    return m_blocks[product >> kBlockBits][product & (kBlockRows - 1)];
}

void MonthClosing::Open(ProductTable::Id product, const Balance& opening) {
    Row& row = At(product);
    row.qty = Millionths(opening.qty);
    row.value = Millionths(opening.value);
    row.cost = Millionths(opening.cost);
}

void MonthClosing::Open(const Balances& opening) {
    for (ProductTable::Id product = 0; product < opening.size(); ++product) {
        Open(product, opening[product]);
    }
}

// Totals are overwritten, not added up, so a second call for a product would lose the first.
void MonthClosing::Move(ProductTable::Id product, const MonthTotals& totals) {
    Row& row = At(product);
    row.qtIn = Millionths(totals.qtIn);
    row.vrIn = Millionths(totals.vrIn);
    row.qtOut = Millionths(totals.qtOut);
    m_moved[product] = true;
}

std::vector<ProductTable::Id> MonthClosing::Shown() const {
    std::vector<ProductTable::Id> shown;
    shown.reserve(m_size);
    for (ProductTable::Id product = 0; product < m_size; ++product) {
        // What IsShown reads of the figures: the opening balance and the month's totals.
        const Row& row = RowOf(product);
        // The OR is zero only when all five numbers are, negative ones included.
        if ((row.qty | row.value | row.qtIn | row.vrIn | row.qtOut) != 0) {
            shown.push_back(product);
        }
    }
    return shown;
}

ClosingFigures MonthClosing::Figures(ProductTable::Id product) const {
    const Row& row = RowOf(product);
    return CloseMonth(
        {FromMillionths(row.qty), FromMillionths(row.value), FromMillionths(row.cost)},
        {FromMillionths(row.qtIn), FromMillionths(row.vrIn), FromMillionths(row.qtOut)});
}

MonthClosings MonthClosing::All() const {
    MonthClosings closings;
    closings.reserve(m_size);
    for (ProductTable::Id product = 0; product < m_size; ++product) {
        const Row& row = RowOf(product);
        // Cost counts here, unlike in Shown, because later months may need it. The flag keeps a
        // product whose movements came to zero totals.
        if (m_moved[product] || (row.qty | row.value | row.cost) != 0) {
            closings.push_back({product, Figures(product)});
        }
    }
    return closings;
}

}  // namespace appserver
