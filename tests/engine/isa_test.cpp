// The Optimized build's level as an engine setting: which worker a run uses,
// what the compiler text and the run's details say about it.
#include "engine/isa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/run_details.h"
#include "kernels/lfk_levels.h"

namespace {

using platform::isa_level;

// Releasing through bench_destroy means a test that returns early from a failed ASSERT still gives
// its context back.
struct context_deleter {
    void operator()(bench_context* ctx) const { bench_destroy(ctx); }
};
using context_ptr = std::unique_ptr<bench_context, context_deleter>;

TEST(Isa, SettingAcceptsAutoAndTheLevelsThisMachineRuns) {
    context_ptr ctx(bench_create());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->isa, BENCH_ISA_AUTO);
    const std::vector<isa_level> levels = bench_isa_levels();
    // Both architectures' levels: only this machine's can be set.
    for (int setting = BENCH_ISA_X86_64; setting <= BENCH_ISA_ARMV8_2_A_SVE; ++setting) {
        const bool runnable = bench_resolve_isa(setting, levels).has_value();
        // Going back to auto first makes the check on ctx->isa meaningful: a refused setting must
        // leave auto in place. Without this reset, a refused level would leave the last accepted
        // one behind.
        ASSERT_EQ(bench_set_isa(ctx.get(), BENCH_ISA_AUTO), BENCH_OK);
        EXPECT_EQ(bench_set_isa(ctx.get(), setting), runnable ? BENCH_OK : BENCH_ERR_INVALID)
            << setting;
        EXPECT_EQ(ctx->isa, runnable ? setting : BENCH_ISA_AUTO) << setting;
    }
    ASSERT_EQ(bench_set_isa(ctx.get(), BENCH_ISA_AUTO), BENCH_OK);
    // The values lie outside the settings at both ends: -1, which a runner uses for having no
    // level, and one past the last setting. Each must be refused without changing what the context
    // holds.
    for (int bad : {-1, BENCH_ISA_ARMV8_2_A_SVE + 1, 1000}) {
        EXPECT_EQ(bench_set_isa(ctx.get(), bad), BENCH_ERR_INVALID) << bad;
        EXPECT_EQ(ctx->isa, BENCH_ISA_AUTO);
    }
    // The setting itself is valid here, so the error can only come from the null context, and it
    // has its own code.
    EXPECT_EQ(bench_set_isa(nullptr, BENCH_ISA_AUTO), BENCH_ERR_NULL);
}

// The level list is written out instead of asked of the machine, so the expected answers are the
// same wherever the test runs.
TEST(Isa, AutoIsTheHighestLevelAndEachSettingItsOwn) {
    const std::vector<isa_level> v3{isa_level::x86_64, isa_level::x86_64_v3};
    EXPECT_EQ(bench_resolve_isa(BENCH_ISA_AUTO, v3), isa_level::x86_64_v3);
    EXPECT_EQ(bench_resolve_isa(BENCH_ISA_X86_64, v3), isa_level::x86_64);
    EXPECT_EQ(bench_resolve_isa(BENCH_ISA_X86_64_V3, v3), isa_level::x86_64_v3);
    EXPECT_FALSE(bench_resolve_isa(BENCH_ISA_X86_64_V4, v3).has_value());
    // Even auto has nothing to choose from an empty list, so it gives no value rather than falling
    // back to a baseline.
    EXPECT_FALSE(bench_resolve_isa(BENCH_ISA_AUTO, {}).has_value());
    for (const char* name : {"auto", "x86-64", "x86-64-v3", "x86-64-v4", "armv8-a", "armv8.2-a+sve"})
        EXPECT_TRUE(bench_isa_from_name(name).has_value()) << name;
    // Names match exactly: an underscore for the hyphen, capitals, or a part of a valid name such
    // as "sve" is not accepted.
    for (const char* name : {"", "native", "x86-64-v2", "x86_64", "AUTO", "armv9-a+sve2", "sve"})
        EXPECT_FALSE(bench_isa_from_name(name).has_value()) << name;
}

TEST(Isa, TheRunnerRunsTheWorkerOfTheChosenLevel) {
    context_ptr ctx(bench_create());
    ASSERT_NE(ctx, nullptr);
    const std::vector<isa_level> levels = bench_isa_levels();
    // With no levels, the runner must keep the default Optimized worker and report -1. These
    // checks come before the skip so that they still count on such a build.
    if (levels.empty()) {
        const bench_runner runner = bench_runner_for(ctx.get());
        EXPECT_EQ(runner.worker[VARIANT_OPTIMIZED],
                  bench_default_runner().worker[VARIANT_OPTIMIZED]);
        EXPECT_EQ(runner.optimized_isa, -1);
        GTEST_SKIP() << "this program's Optimized build has no levels";
    }
    // A new context is on auto, which must pick the last entry, so bench_isa_levels() has to list
    // the levels from lowest to highest.
    EXPECT_EQ(bench_runner_for(ctx.get()).optimized_isa, static_cast<int>(levels.back()));
    for (isa_level level : levels) {
        // The cast relies on each isa_level having the same number as its BENCH_ISA setting;
        // renumbering one enum alone would break this.
        ASSERT_EQ(bench_set_isa(ctx.get(), static_cast<int>(level)), BENCH_OK);
        const bench_runner runner = bench_runner_for(ctx.get());
        EXPECT_EQ(runner.optimized_isa, static_cast<int>(level));
        // Choosing a level may replace the Optimized worker only.
        EXPECT_EQ(runner.worker[VARIANT_NON_OPTIMIZED],
                  bench_default_runner().worker[VARIANT_NON_OPTIMIZED]);
        // The expected worker is looked up in the build table, independently of the runner. It
        // stays null if the table has no entry for the level, and a runner with a real worker then
        // fails the comparison.
        kernel_worker_fn expected = nullptr;
        for (const lfk_level_build& build : lfk_level_builds())
            if (build.level == level)
                expected = build.worker;
        EXPECT_EQ(runner.worker[VARIANT_OPTIMIZED], expected) << isa_level_name(level);
    }
}

TEST(Isa, CompilerTextNamesALevelAboveTheBaselineOnlyWhenTheOptimizedBuildRan) {
    struct Case {
        int optimized_isa;  // the runner's
        bool optimized_ran;
        std::string suffix;  // after the plain compiler text
        std::string details_isa;
    };
    // This architecture's levels: the highest, the baseline.
    const platform::isa_level_facts& top = platform::ISA_LEVELS[platform::isa_level_count - 1];
    const platform::isa_level_facts& base = platform::ISA_LEVELS[0];
    std::vector<Case> cases = {
        {static_cast<int>(top.level), true, std::string(", Optimized build: ") + top.name, top.name},
        // The baseline's text and reports are those of a program without levels.
        {static_cast<int>(base.level), true, "", base.name},
        // A Manual run measures the Non optimized build only.
        {static_cast<int>(top.level), false, "", ""},
        // A runner without a level (another architecture, fake workers).
        {-1, true, "", ""},
    };
    if (platform::isa_level_count > 2) {
        // Index 1 is a middle level only when there are more than two: with three entries, 0 is
        // the baseline, 1 the middle and 2 the top.
        const platform::isa_level_facts& middle = platform::ISA_LEVELS[1];
        cases.push_back({static_cast<int>(middle.level), true,
                         std::string(", Optimized build: ") + middle.name, middle.name});
    }
    for (const Case& c : cases) {
        // The runner's level and the present flags are set by hand, which stands in for a measured
        // run.
        bench_runner runner = bench_default_runner();
        runner.optimized_isa = c.optimized_isa;
        // Zeroing the results leaves every slot not set below marked as absent.
        bench_results results{};
        results.compiler = bench_compiler_text;
        results.build[VARIANT_NON_OPTIMIZED].config[CONFIG_SINGLE_CORE].present = 1;
        results.build[VARIANT_OPTIMIZED].config[CONFIG_SINGLE_CORE].present = c.optimized_ran;
        run_details details;
        bench_note_isa(runner, &results, &details);
        EXPECT_EQ(std::string(results.compiler), std::string(bench_compiler_text) + c.suffix)
            << c.optimized_isa << " " << c.optimized_ran;
        if (c.suffix.empty()) {
            // This compares addresses, not characters: with nothing to add, the original pointer
            // must be kept.
            EXPECT_EQ(results.compiler, bench_compiler_text);
        }
        EXPECT_EQ(details.optimized_isa, c.details_isa);
        std::vector<std::string> names;
        for (isa_level level : bench_isa_levels())
            names.emplace_back(isa_level_name(level));
        // The machine's levels are listed in every case, in the same order, even when the
        // Optimized build did not run.
        EXPECT_EQ(details.isa_levels, names);
        // The record keeps only a pointer: the text is a constant.
        bench_results copy;
        // A byte copy duplicates the pointer and not the characters, so the text has to outlive
        // every copy of the results.
        std::memcpy(&copy, &results, sizeof copy);
        EXPECT_EQ(copy.compiler, results.compiler);
    }
}

}  // namespace
