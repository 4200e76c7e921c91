#pragma once

#include <stdexcept>
#include <string>

#include "framework/net/net_connection.h"
#include "protocol/value.h"

// The remote methods of the closing object, with their argument lists in the server's order.
// The company code goes by reference and holds the server's value after a normal return.
namespace remote {

// Table answer: the closing rows of the branch for the month.
proto::Value GetFechamentos(TNetConnection& connection, const std::string& cdFilial,
                            proto::Date first, proto::Date last);

// Table answer: rows when the batch code is already registered.
proto::Value VdLote(TNetConnection& connection, std::string& cdEmpresa, const std::string& lote,
                    proto::Date first, proto::Date last);

// OK answer. The date is the one entered, not a bound of the month.
proto::Value GeraLote(TNetConnection& connection, std::string& cdEmpresa,
                      const std::string& cdFilial, proto::Date date, const std::string& lote);

// OK answer.
proto::Value DesfasLote(TNetConnection& connection, std::string& cdEmpresa,
                        const std::string& cdFilial, proto::Date first, proto::Date last,
                        const std::string& lote);

// The server refused an operation; the message is exactly the server's answer as text.
class RefusalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns only for the text "OK" exactly; any other answer raises RefusalError with
// AnswerText(answer).
void CheckOkAnswer(const proto::Value& answer);

// Text form of an answer: texts as they are, integers in decimal digits, floats in their
// shortest plain form, true/false as "True"/"False", null as empty, a date as dd/mm/yyyy,
// a failure report as its text.
std::string AnswerText(const proto::Value& answer);

}  // namespace remote
