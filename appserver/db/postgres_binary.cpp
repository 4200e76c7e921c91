/*
 * Decodes PostgreSQL's binary values from raw bytes into decimals, integers and text, and cuts
 * COPY messages into fields. The NUMERIC readers share one path: the header is read and checked
 * against the length, then base-10000 digits are weighted by their position. They keep no state
 * and report bad values as nullopt, or "?" in text. The COPY reader does keep state, since the
 * header comes once per COPY, so each COPY needs its own reader.
 */
#include "appserver/db/postgres_binary.h"

#include "appserver/db/database.h"

namespace appserver::db::pg {

using common::Decimal;

namespace {

// 128 bits, so that sums beyond 64 bits can be compared with the limit before narrowing;
// __extension__ keeps pedantic builds from warning about the type.
__extension__ typedef __int128 Wide;

// NUMERIC's binary form: digit count, weight of the first digit, sign, display scale, then
// the digits in base 10000, most significant first: value = Σ digit[i] × 10000^(weight − i).
struct NumericHeader {
    std::size_t count;  // of base-10000 digits
    // Negative for values below one: 0.5 has weight -1 and the single digit 5000.
    int weight;
    std::uint16_t sign;
    int scale;  // decimals shown
};

// The sign word; the last three stand for values that are not numbers.
constexpr std::uint16_t kNumericNegative = 0x4000;
constexpr std::uint16_t kNumericNaN = 0xC000;
constexpr std::uint16_t kNumericInfinity = 0xD000;
constexpr std::uint16_t kNumericMinusInfinity = 0xF000;

std::optional<NumericHeader> ReadNumericHeader(std::string_view bytes) {
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    NumericHeader header{
        BigEndian<std::uint16_t>(bytes.data()), BigEndian<std::int16_t>(bytes.data() + 2),
        BigEndian<std::uint16_t>(bytes.data() + 4), BigEndian<std::int16_t>(bytes.data() + 6)};
    // The length must match the count exactly; NumericDigit relies on this and checks no bounds
    // itself.
    if (bytes.size() != 8 + 2 * header.count) {
        return std::nullopt;
    }
    return header;
}

bool IsNumber(const NumericHeader& header) {
    return header.sign == 0 || header.sign == kNumericNegative;
}

std::uint16_t NumericDigit(std::string_view bytes, std::size_t i) {
    return BigEndian<std::uint16_t>(bytes.data() + 8 + 2 * i);
}

constexpr std::int64_t Pow10(int exponent) {
    std::int64_t result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

// The first eight decimals rounded half away from zero to `Places`: only the first decimal
// dropped decides, as in Decimal::Parse. A constant divisor is a multiplication.
template <int Places>
std::int64_t RoundedDecimals(std::int64_t eightDecimals) {
    // For two places, 34567800 is divided by 1000000: 34 remains, and the rest 567800 reaches
    // half, giving 35.
    constexpr std::int64_t kDropped = Pow10(8 - Places);
    return eightDecimals / kDropped + (eightDecimals % kDropped >= kDropped / 2 ? 1 : 0);
}

// Turns the runtime `places` into a template argument. Anything outside 0 to 5 counts as 6, so
// NumericDecimal rejects other values first.
std::int64_t RoundedDecimals(std::int64_t eightDecimals, int places) {
    switch (places) {
        case 0:
            return RoundedDecimals<0>(eightDecimals);
        case 1:
            return RoundedDecimals<1>(eightDecimals);
        case 2:
            return RoundedDecimals<2>(eightDecimals);
        case 3:
            return RoundedDecimals<3>(eightDecimals);
        case 4:
            return RoundedDecimals<4>(eightDecimals);
        case 5:
            return RoundedDecimals<5>(eightDecimals);
        default:
            return RoundedDecimals<6>(eightDecimals);
    }
}

}  // namespace

bool IsTextType(Oid type) {
    return type == kTextOid || type == kVarcharOid || type == kBpcharOid || type == kNameOid;
}
bool IsIntegerType(Oid type) {
    return type == kInt8Oid || type == kInt4Oid || type == kInt2Oid;
}
bool ReadsInBinary(Oid type) {
    return IsTextType(type) || IsIntegerType(type) || type == kNumericOid;
}

// The size alone picks the type, and the signed type extends the sign: two bytes FF FF give -1.
std::optional<std::int64_t> BinaryInteger(std::string_view bytes) {
    switch (bytes.size()) {
        case 2:
            return BigEndian<std::int16_t>(bytes.data());
        case 4:
            return BigEndian<std::int32_t>(bytes.data());
        case 8:
            return BigEndian<std::int64_t>(bytes.data());
        default:
            return std::nullopt;
    }
}

// Gathers the integer part and the first eight decimals separately, rounds the decimals and joins
// both as millionths. With two places, 12.345678 has the digits 12, 3456 and 7800: whole is 12,
// eightDecimals 34567800, rounded to 35, so the result is 12350000 millionths.
std::optional<Decimal> NumericDecimal(std::string_view bytes, int places) {
    // Decimal's integer part has at most 13 digits: a weight over 3 is out of range.
    constexpr int kMaxWeight = 3;
    constexpr std::int64_t kPowers[] = {1, 10000, 100000000, 1000000000000};
    constexpr std::int64_t kPerOne = Pow10(kNumberPlaces);
    std::optional<NumericHeader> header = ReadNumericHeader(bytes);
    if (!header || !IsNumber(*header) || header->weight > kMaxWeight || places < 0 ||
        places > kNumberPlaces) {
        return std::nullopt;
    }
    std::int64_t whole = 0;
    std::int64_t eightDecimals = 0;
    for (std::size_t i = 0; i < header->count; ++i) {
        const std::int64_t digit = NumericDigit(bytes, i);
        const int power = header->weight - static_cast<int>(i);
        if (digit > 9999) {
            return std::nullopt;
        }
        // The weight check above keeps `power` within kPowers. Digits below power -2 are skipped:
        // at most six places are kept, so the first dropped decimal is always among the eight
        // gathered.
        if (power >= 0) {
            whole += digit * kPowers[power];
        } else if (power == -1) {
            eightDecimals += digit * 10000;
        } else if (power == -2) {
            eightDecimals += digit;
        }
    }
    std::int64_t millionths = 0;
    // The division is tested first, so the product cannot overflow when it is evaluated. The
    // addition still can: 9223372036854.775807 fits, one millionth more gives nullopt.
    if (whole > INT64_MAX / kPerOne ||
        __builtin_add_overflow(
            whole * kPerOne, RoundedDecimals(eightDecimals, places) * Pow10(kNumberPlaces - places),
            &millionths)) {
        return std::nullopt;
    }
    // The sign is applied last; rounding the magnitude is what makes it go away from zero.
    return Decimal::FromScaled(header->sign == kNumericNegative ? -millionths : millionths,
                               kNumberPlaces);
}

std::optional<std::int64_t> NumericInteger(std::string_view bytes) {
    std::optional<NumericHeader> header = ReadNumericHeader(bytes);
    // 10000^5 is beyond 64 bits.
    if (!header || !IsNumber(*header) || header->weight > 4) {
        return std::nullopt;
    }
    Wide value = 0;
    for (std::size_t i = 0; i < header->count; ++i) {
        const int power = header->weight - static_cast<int>(i);
        // A digit group after the point means the value is not whole, so it is refused rather than
        // truncated.
        if (power < 0) {
            return std::nullopt;
        }
        Wide scaled = NumericDigit(bytes, i);
        for (int p = 0; p < power; ++p) {
            scaled *= 10000;
        }
        value += scaled;
    }
    if (value > Wide(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(header->sign == kNumericNegative ? -value : value);
}

std::string NumericText(std::string_view bytes) {
    std::optional<NumericHeader> header = ReadNumericHeader(bytes);
    if (!header) {
        return "?";
    }
    switch (header->sign) {
        case kNumericNaN:
            return "NaN";
        case kNumericInfinity:
            return "Infinity";
        case kNumericMinusInfinity:
            return "-Infinity";
        default:
            break;
    }
    // NUMERIC leaves out zero groups at either end, so a position without a stored digit reads as
    // zero: 10000 is weight 1 with the single digit 1.
    auto digit = [&](int power) -> int {
        const int i = header->weight - power;
        return i >= 0 && i < static_cast<int>(header->count)
                   ? NumericDigit(bytes, static_cast<std::size_t>(i))
                   : 0;
    };
    std::string text = header->sign == kNumericNegative ? "-" : "";
    std::string whole;
    for (int power = header->weight; power >= 0; --power) {
        std::string group = std::to_string(digit(power));
        // Only the leading group goes unpadded: digits 1 and 5 at weight 1 give "10005".
        whole += whole.empty() ? group : std::string(4 - group.size(), '0') + group;
    }
    text += whole.empty() ? "0" : whole;
    if (header->scale > 0) {
        std::string decimals;
        // Whole groups of four are added until the scale is covered, then cut: 0.05 with scale 2
        // has the group 500, padded to "0500" and cut to "05".
        for (int power = -1; static_cast<int>(decimals.size()) < header->scale; --power) {
            std::string group = std::to_string(digit(power));
            decimals += std::string(4 - group.size(), '0') + group;
        }
        text += '.' + decimals.substr(0, static_cast<std::size_t>(header->scale));
    }
    return text;
}

template <typename T>
T CopyReader::Take() {
    return BigEndian<T>(Bytes(sizeof(T)).data());
}

// The fields are views into `data`, valid only while the caller keeps that buffer. The message
// with the header must also hold the first row or the end mark, as reading goes straight on.
bool CopyReader::Read(std::string_view data, std::vector<CopyField>& fields) {
    m_data = data;
    if (!m_headerRead) {
        // The length is given because the signature ends in a NUL, which would otherwise be left
        // out.
        constexpr std::string_view kSignature("PGCOPY\n\377\r\n\0", 11);
        if (!m_data.starts_with(kSignature)) {
            throw DbError(ErrorKind::Other, "COPY binário sem cabeçalho");
        }
        m_data.remove_prefix(kSignature.size());
        Take<std::uint32_t>();         // flags
        // The inner Take reads the extension's length, the outer Bytes steps over that many bytes.
        Bytes(Take<std::uint32_t>());  // the header's extension
        m_headerRead = true;
    }
    const auto count = Take<std::int16_t>();
    if (count < 0) {
        return false;
    }
    fields.resize(static_cast<std::size_t>(count));
    for (CopyField& field : fields) {
        const auto length = Take<std::int32_t>();
        // Tested before the cast to size_t, which would turn -1 into a huge length. An empty text
        // has length 0 and stays distinct from NULL.
        field.null = length < 0;
        field.bytes = field.null ? std::string_view() : Bytes(static_cast<std::size_t>(length));
    }
    return true;
}

// Each read goes through here and moves m_data forward, so the order of calls is the order of the
// format; the check comes before the move, so nothing is read past the message.
std::string_view CopyReader::Bytes(std::size_t size) {
    if (m_data.size() < size) {
        throw DbError(ErrorKind::Other, "COPY binário truncado");
    }
    std::string_view taken = m_data.substr(0, size);
    m_data.remove_prefix(size);
    return taken;
}

}  // namespace appserver::db::pg
