/*
 * Each check returns normally or throws ProtocolError through Fail, so a caller that gets control
 * back can go on with the value it passed in.
 */
#include "protocol/wire_rules.h"

#include <cmath>

namespace proto::wire {

void Fail(const std::string& text) {
    throw ProtocolError(text);
}

double Finite(double number, const std::string& where) {
    if (!std::isfinite(number)) {
        Fail(where + ": número não finito.");
    }
    return number;
}

Date CheckedDate(double serial) {
    if (!IsValidDateSerial(serial)) {
        Fail("data fora do intervalo dos anos 100 a 9999.");
    }
    return Date{serial};
}

std::string CellPlace(std::size_t row, const Column& column) {
    // Messages count from 1: row 2 here reads as "linha 3".
    return "tabela, linha " + std::to_string(row + 1) + ", coluna " + column.name;
}

void CheckRowLength(std::size_t row, std::size_t cells, std::size_t columns) {
    if (cells != columns) {
        Fail("tabela, linha " + std::to_string(row + 1) + ": " + std::to_string(cells) +
             " células para " + std::to_string(columns) + " colunas.");
    }
}

void FailColumnSize(std::size_t column) {
    Fail("tabela, coluna " + std::to_string(column + 1) +
         ": tamanho deve ser um número inteiro não negativo.");
}

void ColumnNames::Add(const std::string& name) {
    if (name.empty()) {
        Fail("tabela: coluna sem nome.");
    }
    // insert leaves the set as it was when the name is already there and says so in second. Names
    // compare byte by byte, so case matters.
    if (!m_names.insert(name).second) {
        Fail("tabela: coluna " + name + " repetida.");
    }
}

}  // namespace proto::wire
