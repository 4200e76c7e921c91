// What the client does with a month's closing once the answer is in: decode the packet,
// load it into the closing list, and format every cell the grid shows.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/closing_answer.h"
#include "framework/services/server_answer.h"
#include "protocol/codec.h"
#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/format.h"
#include "ui/table.h"

namespace {

using bench::Closing;
using bench::kFigures;

void BM_LoadAndFormatClosing(benchmark::State& state) {
    ui::SetUserLocale(std::locale("pt_BR.UTF-8"));
    const std::string packet = proto::EncodeValue(Closing(static_cast<int>(state.range(0)))).dump();

    ui::Table list("cdsFechaCustMedCtbl");
    list.AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
    std::vector<ui::GridColumn> columns = {{"NMPRODUTO", 216, "Produto"}};
    for (const std::string& figure : kFigures) {
        list.AddField({figure, ui::FieldType::Float, 0, "", true, "#,##0.00"});
        columns.push_back({figure, 80, ""});
    }
    ui::DataSource source("dtsFechaCustMedCtbl", &list);
    ui::DataGrid grid("dbgPadrao");
    grid.SetSource(&source);
    grid.SetColumns(columns);

    for (auto _ : state) {
        const proto::Value answer = proto::DecodeValue(packet);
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
