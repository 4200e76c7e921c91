#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/table.h"

// A query over the shared company-database connection of dtmDBGeral. It is an in-memory
// table, so data sources, grids and search lists work on it; Open runs the SQL text and
// loads the rows, binding declared fields to the result's columns by name (letter case
// aside: some servers fold unquoted names to lower case).
class TADOIBQuery final : public ui::Table {
public:
    // A ":NAME" parameter of the SQL text. Its value always travels as a bound value,
    // never as part of the SQL text. One that was never set is bound as null.
    class Param final {
    public:
        explicit Param(std::string name) : m_name(std::move(name)) {}
        const std::string& Name() const { return m_name; }
        void SetAsString(std::string value) { m_value = std::move(value); }
        std::string AsString() const { return m_value.value_or(std::string()); }
        bool IsNull() const { return !m_value.has_value(); }
        void Clear() { m_value.reset(); }

    private:
        std::string m_name;
        std::optional<std::string> m_value;
    };

    explicit TADOIBQuery(std::string name);

    const std::vector<std::string>& SQL() const { return m_sql; }
    // Replaces the SQL text (one string per line) and its parameters, all unset. The query
    // is closed first.
    void SetSQL(std::vector<std::string> lines);

    // The parameter named in the SQL text; a name it does not use is a std::logic_error.
    Param& ParamByName(const std::string& name);
    const std::vector<Param>& Params() const { return m_params; }

    // Runs the query and loads its rows; the query stays open on the first row. A database
    // that cannot be reached or a query that fails is a std::runtime_error, and the query
    // keeps what it held. (Table::Open, reached through a ui::Table, only reopens the rows
    // already held.)
    void Open();

private:
    std::vector<std::string> m_sql;
    std::string m_text;
    std::vector<std::string> m_markers;
    std::vector<Param> m_params;
};
