#include "framework/db/tadoibquery.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "framework/db/dtm_db_geral.h"
#include "framework/db/sql_params.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

ui::FieldType TypeOf(const QSqlField& field) {
    switch (field.metaType().id()) {
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return ui::FieldType::Integer;
        case QMetaType::Float:
        case QMetaType::Double:
            return ui::FieldType::Float;
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            return ui::FieldType::DateTime;
        case QMetaType::Bool:
            return ui::FieldType::Boolean;
        default:
            return ui::FieldType::Text;
    }
}

double ToSerial(const QDateTime& moment) {
    static const QDate epoch(1899, 12, 30);
    return static_cast<double>(epoch.daysTo(moment.date())) +
           moment.time().msecsSinceStartOfDay() / 86400000.0;
}

std::optional<ui::Variant> Convert(const QVariant& value, ui::FieldType type) {
    if (value.isNull()) {
        return ui::Variant{};
    }
    bool ok = true;
    switch (type) {
        case ui::FieldType::Text:
            return ui::Variant{value.toString().toStdString()};
        case ui::FieldType::Integer: {
            const qlonglong whole = value.toLongLong(&ok);
            return ok ? std::optional(ui::Variant{static_cast<std::int64_t>(whole)}) : std::nullopt;
        }
        case ui::FieldType::Float: {
            const double real = value.toDouble(&ok);
            return ok ? std::optional(ui::Variant{real}) : std::nullopt;
        }
        case ui::FieldType::DateTime: {
            const QDateTime moment = value.toDateTime();
            return moment.isValid() ? std::optional(ui::Variant{ui::DateTime{ToSerial(moment)}})
                                    : std::nullopt;
        }
        case ui::FieldType::Boolean:
            return ui::Variant{value.toBool()};
    }
    return std::nullopt;
}

}  // namespace

TADOIBQuery::TADOIBQuery(std::string name) : ui::Table(std::move(name)) {}

void TADOIBQuery::SetSQL(std::vector<std::string> lines) {
    Close();
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    lvx::db::PositionalSql positional = lvx::db::ToPositional(text);
    std::vector<Param> params;
    for (const std::string& marker : positional.markers) {
        const bool known = std::any_of(params.begin(), params.end(),
                                       [&](const Param& p) { return p.Name() == marker; });
        if (!known) {
            params.emplace_back(marker);
        }
    }
    m_sql = std::move(lines);
    m_text = std::move(positional.text);
    m_markers = std::move(positional.markers);
    m_params = std::move(params);
}

TADOIBQuery::Param& TADOIBQuery::ParamByName(const std::string& name) {
    const auto found = std::find_if(m_params.begin(), m_params.end(),
                                    [&](const Param& p) { return p.Name() == name; });
    if (found == m_params.end()) {
        throw std::logic_error("A consulta " + Name() + " não tem o parâmetro " + name + ".");
    }
    return *found;
}

void TADOIBQuery::Open() {
    QSqlQuery query(dtmDBGeral().adcGeral());
    query.setForwardOnly(true);
    const auto failed = [&](const char* what) {
        // The driver's own words are technical: they go below the sentence.
        return std::runtime_error(std::string(what) + " " + Name() +
                                  " no banco de dados da empresa.\n" +
                                  query.lastError().text().toStdString());
    };
    if (!query.prepare(QString::fromStdString(m_text))) {
        throw failed("Erro ao preparar a consulta");
    }
    for (const std::string& marker : m_markers) {
        const Param& param = ParamByName(marker);
        query.addBindValue(param.IsNull() ? QVariant(QMetaType(QMetaType::QString))
                                          : QVariant(QString::fromStdString(param.AsString())));
    }
    if (!query.exec()) {
        throw failed("Erro ao executar a consulta");
    }

    // A declared field decides the name and the type of its column.
    const QSqlRecord record = query.record();
    ui::Dataset data;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField column = record.field(i);
        ui::DatasetColumn out{column.name().toStdString(), TypeOf(column),
                              std::max(0, static_cast<int>(column.length()))};
        const auto declared =
            std::find_if(Fields().begin(), Fields().end(),
                         [&](const auto& field) { return SameName(field->Name(), out.name); });
        if (HasDeclaredFields() && declared != Fields().end()) {
            out = {(*declared)->Name(), (*declared)->Def().type, (*declared)->Def().size};
        }
        data.columns.push_back(std::move(out));
    }
    while (query.next()) {
        std::vector<ui::Variant> row;
        row.reserve(data.columns.size());
        for (int i = 0; i < record.count(); ++i) {
            auto value = Convert(query.value(i), data.columns[static_cast<std::size_t>(i)].type);
            if (!value) {
                throw std::runtime_error("Valor incompatível na coluna " +
                                         data.columns[static_cast<std::size_t>(i)].name +
                                         " da consulta " + Name() + ".");
            }
            row.push_back(std::move(*value));
        }
        data.rows.push_back(std::move(row));
    }
    if (query.lastError().isValid()) {
        throw failed("Erro ao ler a consulta");
    }
    Load(std::move(data));
}
