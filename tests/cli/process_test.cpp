// The program itself, where the process is what is looked at: the other tests call its entry
// function in their own process, so the program must give exactly what that function gives.

#include <set>

#include "cli_runner.hpp"

namespace quivane::cli_test {
namespace {

using CliProcessTest = CliTest;

TEST_F(CliProcessTest, TheProgramGivesTheStatusAndStreamsOfItsEntryFunction) {
    add("Banque", "jean", "s3cret");
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"ls"}, with_master()},  {{"show", "Banque", "--password"}, with_master()},
        {{"--version"}, ""},      {{}, ""},
        {{"inconnue"}, ""},       {{"generate", "douze"}, ""},
        {{"ls"}, "pas le bon\n"}, {{"ls"}, ""},
    };
    std::set<int> statuses;
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "(rien)" : c.args.front();
        const Result inside = run_cli(c.args, c.input, home());
        const Result program = run_cli_process(c.args, c.input, home());
        EXPECT_EQ(program.status, inside.status) << what;
        EXPECT_EQ(program.out, inside.out) << what;
        EXPECT_EQ(program.err, inside.err) << what;
        statuses.insert(program.status);
    }
    // Success, failure and wrong usage, each met at least once.
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2}));
}

}  // namespace
}  // namespace quivane::cli_test
