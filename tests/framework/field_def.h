/*
 * Lets a test declare a ui::FieldDef in one expression, with size, label and visibility optional,
 * instead of filling it member by member.
 */
#pragma once

#include <string>

#include "ui/table.h"

namespace lvx::test {

inline ui::FieldDef Def(std::string name, ui::FieldType type, int size = 0, std::string label = {},
                        bool visible = true) {
    ui::FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    def.label = std::move(label);
    def.visible = visible;
    return def;
}

}  // namespace lvx::test
