#pragma once

#include <stdexcept>
#include <string>

#include "framework/net/net_connection.h"
#include "framework/services/server_answer.h"
#include "protocol/value.h"

// The remote methods of the closing object, with their argument lists in the server's order.
// The company code goes by reference and holds the server's value after a normal return.
namespace remote {

// Table answer: the closing rows of the branch for the month, read straight into the rows
// an in-memory table keeps.
TableAnswer GetFechamentos(TNetConnection& connection, const std::string& cdFilial,
                           proto::Date first, proto::Date last);

// Table answer: rows when the batch code is already registered.
TableAnswer VdLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& lote,
                   proto::Date first, proto::Date last);

// The answer of an OK-answer method, with the method's name for the messages.
struct OkAnswer {
    proto::Value answer;
    const char* method;
};

// OK answer. The date is the one entered, not a bound of the month.
OkAnswer GeraLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& cdFilial,
                  proto::Date date, const std::string& lote);

// OK answer.
OkAnswer DesfasLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& cdFilial,
                    proto::Date first, proto::Date last, const std::string& lote);

// Table answer: the product's stock movements in the month. Not every server has it: the
// object lists it among its methods when it does (kGetMovimentos).
inline constexpr const char* kGetMovimentos = "GetMovimentos";
proto::Value GetMovimentos(TNetConnection& connection, const std::string& cdFilial,
                           proto::Date first, proto::Date last, const std::string& cdProduto);

// The server refused an operation; the message is exactly the server's answer as text.
class RefusalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns only for the text "OK" exactly; any other answer raises RefusalError with
// AnswerText(answer). An answer whose text is empty (an empty text, null) would leave the
// user a box without words, so it says instead that the server gave no answer to the method.
void CheckOkAnswer(const OkAnswer& answer);

// Text form of an answer: texts as they are, integers in decimal digits, floats in their
// shortest plain form, true/false as "True"/"False", null as empty, a date as dd/mm/yyyy,
// a failure report as its text.
std::string AnswerText(const proto::Value& answer);

}  // namespace remote
