/*
 * Wraps the server's remote methods in typed functions and turns their answers into text or
 * errors. Table methods go through CallForTable, which gives the call a sink for the rows;
 * OK-answer methods return the raw answer along with the method's name. None of these wrappers
 * judges the answer: for an OK answer the caller passes it on to CheckOkAnswer, which uses
 * AnswerText for the message.
 */
#include "remote/remote_calls.h"

#include <charconv>
#include <cstdio>

namespace remote {
namespace {

std::string PlainNumber(double number) {
    // Fixed notation keeps exponents out: 1e20 is written as a 1 and twenty zeros. The largest
    // double has 309 digits this way and the smallest need some 330 characters, so 400 are enough.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return error == std::errc{} ? std::string(buffer, end) : std::string{};
}

std::string DateText(proto::Date date) {
    // A serial outside the valid range has no calendar day to show, so its number is given
    // instead.
    if (!proto::IsValidDateSerial(date.serial)) {
        return PlainNumber(date.serial);
    }
    const auto day = proto::DayOf(date);
    char text[16];
    // Day and month are padded with zeros: 5 March 2024 becomes "05/03/2024", ten characters and
    // the terminator.
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return text;
}

TableAnswer CallForTable(TNetConnection& connection, const std::string& method,
                         std::vector<net::Arg> args) {
    TableAnswer table;
    // The sink is tied to table.rows before the call, so the rows land there while Call runs;
    // table.answer takes what Call returns.
    TableAnswerSink sink(table.rows);
    table.answer = connection.AppServer().Call(method, std::move(args), &sink);
    return table;
}

}  // namespace

TableAnswer GetFechamentos(TNetConnection& connection, const std::string& cdFilial,
                           proto::Date first, proto::Date last) {
    return CallForTable(connection, "GetFechamentos", {cdFilial, first, last});
}

TableAnswer VdLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& lote,
                   proto::Date first, proto::Date last) {
    return CallForTable(connection, "VdLote", {net::ByRef(cdEmpresa), lote, first, last});
}

OkAnswer GeraLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& cdFilial,
                  proto::Date date, const std::string& lote) {
    // The name is a string literal, so the plain pointer kept in OkAnswer stays valid as long as
    // the program runs.
    return {connection.AppServer().Call("GeraLote", {net::ByRef(cdEmpresa), cdFilial, date, lote}),
            "GeraLote"};
}

OkAnswer DesfasLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& cdFilial,
                    proto::Date first, proto::Date last, const std::string& lote) {
    return {connection.AppServer().Call("DesfasLote",
                                        {net::ByRef(cdEmpresa), cdFilial, first, last, lote}),
            "DesfasLote"};
}

proto::Value GetMovimentos(TNetConnection& connection, const std::string& cdFilial,
                           proto::Date first, proto::Date last, const std::string& cdProduto) {
    return connection.AppServer().Call(kGetMovimentos, {cdFilial, first, last, cdProduto});
}

void CheckOkAnswer(const OkAnswer& ok) {
    // get_if gives null for any alternative but std::string. The comparison is exact: "ok" or "OK
    // " raises the error with that very text as its message.
    if (const auto* text = std::get_if<std::string>(&ok.answer); text && *text == "OK") {
        return;
    }
    const std::string text = AnswerText(ok.answer);
    if (text.empty()) {
        throw RefusalError(std::string("O servidor de aplicação não deu resposta à operação ") +
                           ok.method + ".");
    }
    throw RefusalError(text);
}

std::string AnswerText(const proto::Value& answer) {
    // if constexpr compiles only the matching branch for each alternative, which is why v.text may
    // stand beside types without such a member. An alternative not named here falls into the last
    // branch.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, proto::TextRef> ||
                                 std::is_same_v<T, proto::Failure>) {
                return v.text;
            } else if constexpr (std::is_same_v<T, proto::Date>) {
                return DateText(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return PlainNumber(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else {
                return "Resposta inesperada do servidor de aplicação: tabela.";
            }
        },
        answer);
}

}  // namespace remote
