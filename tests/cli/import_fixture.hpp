/*
 * Import tests write a sample into the test's home folder, run the tool's import on it, then read
 * the vault back as JSON through the same tool.
 */
#pragma once

// What the import tests share: sample files in the test's folder, the entries read back whole.

#include <nlohmann/json.hpp>

#include "cli_runner.hpp"

namespace quivane::cli_test {

class CliImportTest : public CliTest {
  protected:
    std::filesystem::path sample(const std::string& name, const std::string& content) {
        const auto path = home() / name;
        write_file(path, content);
        return path;
    }
    // ls gives the ids and one show per id gives the full entry, password included; the array
    // keeps the listing's order.
    nlohmann::json entries() const {
        nlohmann::json all = nlohmann::json::array();
        for (const auto& item : nlohmann::json::parse(cli({"ls", "--json"}).out)) {
            all.push_back(nlohmann::json::parse(
                cli({"show", std::to_string(item["id"].get<int>()), "--json", "--password"}).out));
        }
        return all;
    }
    Result import(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"import"};
        all.insert(all.end(), args.begin(), args.end());
        return cli(all);
    }
};

// inline lets several sources include this header without clashing definitions.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace quivane::cli_test
