#pragma once

#include <postgres_ext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/decimal.h"

// PostgreSQL's binary forms of the column types the server reads in bulk.
namespace appserver::db::pg {

// The server's type numbers of the columns read in binary (from pg_type).
enum : Oid {
    kNameOid = 19,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kTextOid = 25,
    kBpcharOid = 1042,
    kVarcharOid = 1043,
    kNumericOid = 1700,
};

bool IsTextType(Oid type);
bool IsIntegerType(Oid type);
// Types whose binary form Scan reads: texts are the same bytes in both forms.
bool ReadsInBinary(Oid type);

// An integer of 2, 4 or 8 bytes; nullopt for another size.
std::optional<std::int64_t> BinaryInteger(std::string_view bytes);
// A NUMERIC rounded half away from zero to `places` decimals, as Decimal::Parse reads its
// text; nullopt for NaN, the infinities, a value out of Decimal's range or malformed bytes.
std::optional<common::Decimal> NumericDecimal(std::string_view bytes, int places);
// A NUMERIC without decimals that fits in 64 bits.
std::optional<std::int64_t> NumericInteger(std::string_view bytes);
// For messages: the value as the server would print it.
std::string NumericText(std::string_view bytes);

// The server sends integers most significant byte first.
template <typename T>
T BigEndian(const char* bytes) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value =
            static_cast<std::make_unsigned_t<T>>(value << 8 | static_cast<unsigned char>(bytes[i]));
    }
    return static_cast<T>(value);
}

struct CopyField {
    std::string_view bytes;
    bool null = false;
};

// Splits the rows of COPY's binary format: a header before the first row, then per row a
// field count and each field's length (-1 for NULL) and bytes; a count of -1 ends the data.
class CopyReader final {
public:
    // The fields of the row `data` holds (one message of the COPY); false at the end of the
    // data. Malformed data fails with DbError.
    bool Read(std::string_view data, std::vector<CopyField>& fields);

private:
    template <typename T>
    T Take();
    std::string_view Bytes(std::size_t size);

    std::string_view m_data;
    bool m_headerRead = false;
};

}  // namespace appserver::db::pg
