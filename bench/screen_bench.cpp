// What the client does with a month's closing once the answer is in: decode the packet,
// load it into the closing list, and format every cell the grid shows.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "framework/services/server_answer.h"
#include "protocol/codec.h"
#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/format.h"
#include "ui/table.h"

namespace {

constexpr const char* kFigures[] = {"QTSALDOINI",  "VRSALDOINI",  "QTTOTALENTR",
                                    "VRTOTALENTR", "VRCUSTOCTBL", "QTTOTALSAID",
                                    "VRSAIDAS",    "QTSALDOFIN",  "VRSALDOFIN"};

proto::Table Closing(int products) {
    using proto::ColumnType;
    proto::Table table;
    table.columns = {{"CDFILIAL", ColumnType::String, 4},
                     {"NMFILIAL", ColumnType::String, 30},
                     {"DTCOMPCTBL", ColumnType::DateTime, 0},
                     {"CDPRODUTO", ColumnType::String, 10},
                     {"NMPRODUTO", ColumnType::String, 50}};
    for (const char* figure : kFigures) {
        table.columns.push_back({figure, ColumnType::Float, 0});
    }
    table.columns.push_back({"STATUS", ColumnType::String, 8});
    table.columns.push_back({"CDEMPRESA", ColumnType::String, 2});
    table.columns.push_back({"CDLOTE", ColumnType::String, 20});
    for (int i = 0; i < products; ++i) {
        std::vector<proto::Cell> row = {std::string("0001"), std::string("Comercial Ipiranga"),
                                        46327.0, std::to_string(i),
                                        "Produto de demonstração " + std::to_string(i)};
        for (int f = 0; f < 9; ++f) {
            row.emplace_back(1234.56 * (i + 1) + f * 0.01);
        }
        row.emplace_back(std::string("D"));
        row.emplace_back(std::string("01"));
        row.emplace_back(std::string("SAI0001202611"));
        table.rows.push_back(std::move(row));
    }
    return table;
}

void BM_LoadAndFormatClosing(benchmark::State& state) {
    ui::SetUserLocale(std::locale("pt_BR.UTF-8"));
    const std::string packet = proto::EncodeValue(Closing(static_cast<int>(state.range(0)))).dump();

    ui::Table list("cdsFechaCustMedCtbl");
    list.AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
    std::vector<ui::GridColumn> columns = {{"NMPRODUTO", 216, "Produto"}};
    for (const char* figure : kFigures) {
        list.AddField({figure, ui::FieldType::Float, 0, "", true, "#,##0.00"});
        columns.push_back({figure, 80, ""});
    }
    ui::DataSource source("dtsFechaCustMedCtbl", &list);
    ui::DataGrid grid("dbgPadrao");
    grid.SetSource(&source);
    grid.SetColumns(columns);

    for (auto _ : state) {
        const proto::Value answer = proto::DecodeValue(nlohmann::json::parse(packet));
        list.Load(ToDataset(std::get<proto::Table>(answer)));
        std::size_t characters = 0;
        for (int row = 0; row < grid.RowCount(); ++row) {
            for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
                characters += grid.CellText(row, column).size();
            }
        }
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAndFormatClosing)->Arg(400)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
