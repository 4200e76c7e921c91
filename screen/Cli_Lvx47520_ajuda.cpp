// What the closing screen tells about itself: its help text, the heading of its printed
// report and the batch code in the status line's tooltip.

#include "framework/services/services.h"
#include "screen/Cli_Lvx47520.h"
#include "screen/movimentos.h"
#include "ui/datasource.h"
#include "ui/table.h"

std::string TfrmFechaCustMedCtbl::HelpText() const {
    return TitleWithCode() +
           "\n\n"
           "Fecha o custo médio contábil de uma filial em um mês: para cada produto, o saldo "
           "inicial, as entradas, o custo médio, as saídas e o saldo final, calculados pelo "
           "servidor de aplicação.\n\n"
           "Como usar\n"
           "1. Informe a filial (ou F4 para pesquisar) e qualquer dia do mês em Data.\n"
           "2. Saia do painel de seleção (Tab): o fechamento do mês é carregado na grade.\n"
           "3. Informe o lote e gere ou cancele o lote contábil de saídas.\n\n"
           "Teclas\n"
           "Tab / Shift+Tab: próximo / campo anterior; na grade, Ctrl+Tab sai dela.\n"
           "F4: pesquisa de filiais.   F5: carrega de novo o fechamento.\n"
           "F6: gera o lote contábil.   F7: cancela o lote contábil.\n"
           "Enter ou duplo clique em uma linha: movimentos do produto e o cálculo do seu custo "
           "(quando o servidor oferece).\n"
           "Ctrl+C: copia as linhas selecionadas.   Ctrl+Shift+S: salva o fechamento em CSV.\n\n"
           "Linha de status\n"
           "Cor do texto normal: Não Contabilizado (não há lote contábil no mês).\n"
           "Verde: lote contábil gerado e ainda não contabilizado.\n"
           "Azul: lote contábil contabilizado.\n"
           "Com o mouse sobre a linha de status aparece o código do lote do mês.\n\n"
           "Gerar lote contábil de saídas (F6)\n"
           "Confere se o código do lote ainda não está cadastrado e pede ao servidor o lote "
           "contábil das saídas do mês, pelo valor da coluna Valor Saídas (a soma aparece na "
           "linha de totais). O fechamento é carregado de novo.\n\n"
           "Cancelar lote contábil de saídas (F7)\n"
           "Desfaz o lote contábil do mês enquanto ele não foi contabilizado; um lote já "
           "contabilizado não pode ser cancelado. O fechamento é carregado de novo.";
}

std::vector<std::string> TfrmFechaCustMedCtbl::ReportHeading() const {
    const ui::Table& closing = cdsFechaCustMedCtbl();
    const auto text = [&closing](const char* field) {
        return closing.FieldByName(field).AsString();
    };
    std::string status = StatusText().Text();
    if (!EmptyString(text("CDLOTE"))) {
        status += "   Lote: " + text("CDLOTE");
    }
    return {"Filial: " + text("CDFILIAL") + " - " + text("NMFILIAL"),
            "Mês de fechamento: " + ClosingMonthText(closing), status};
}

void TfrmFechaCustMedCtbl::ShowMonthBatch() {
    const std::string code = cdsFechaCustMedCtbl().FieldByName("CDLOTE").AsString();
    StatusText().SetHint(EmptyString(code) ? std::string() : "Lote contábil do mês: " + code);
}
