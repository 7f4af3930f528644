// How deep a parsed JSON value nests (a scalar is 0, an empty array or object 1), walked with
// a stack of its own: the test that asks must not overflow on a value the parser let through.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarnwick::test_support {

inline std::size_t json_depth(const nlohmann::json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        const auto [node, above] = stack.back();
        stack.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, above + 1);
        for (const auto& child : *node)
            stack.emplace_back(&child, above + 1);
    }
    return deepest;
}

} // namespace tarnwick::test_support
