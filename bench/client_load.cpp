#include "bench/client_load.h"

#include <variant>

#include "bench/closing_answer.h"
#include "framework/services/server_answer.h"
#include "protocol/rpc.h"

namespace bench {

void DeclareClosingFields(ui::Table& list) {
    list.AddField({"CDFILIAL", ui::FieldType::Text, 4, "", true, ""});
    list.AddField({"DTCOMPCTBL", ui::FieldType::DateTime, 0, "", true, ""});
    list.AddField({"NMPRODUTO", ui::FieldType::Text, 50, "", true, ""});
    for (const std::string& figure : kFigures) {
        list.AddField({figure, ui::FieldType::Float, 0, "", true, "#,##0.00"});
    }
    list.AddField({"STATUS", ui::FieldType::Text, 8, "", true, ""});
    list.AddField({"CDEMPRESA", ui::FieldType::Text, 2, "", true, ""});
}

void LoadClosing(ui::Table& list, const std::string& body) {
    TableAnswer answer;
    TableAnswerSink sink(answer.rows);
    answer.answer = std::get<proto::Result>(proto::DecodeResponse(body, sink).outcome).answer;
    list.Load(ToDataset(CheckResultServ(std::move(answer), false, 0)));
}

}  // namespace bench
