#pragma once

// A RapidCheck property run as one test with a fixed seed and a bounded number of cases, so that
// every run checks the same cases; RC_PARAMS, when set, takes the place of the fixed values (a
// longer or fresh-seeded run by hand). checkFreshSeed runs it under a new seed each time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <rapidcheck.h>

namespace mxtest {

template <typename Property>
void checkSeeded(const std::string& id, Property&& property, std::uint64_t seed, int cases, int size)
{
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    if (!std::getenv("RC_PARAMS")) {
        params.seed = seed;
        params.maxSuccess = cases;
        params.maxSize = size;
    }
    rc::detail::TestMetadata metadata;
    metadata.id = id;
    metadata.description = id;
    const auto outcome = rc::detail::checkTestable(std::forward<Property>(property), metadata, params);
    if (!outcome.template is<rc::detail::SuccessResult>()) {
        std::ostringstream message;
        rc::detail::printResultMessage(outcome, message);
        FAIL() << message.str();
    }
}

/// The property with a seed of its own each run (from the system's random source), printed before
/// the run so that a failure can be replayed with RC_PARAMS="seed=<seed>". RC_PARAMS, when set,
/// takes the place of the fresh values as it does in checkSeeded.
template <typename Property>
void checkFreshSeed(const std::string& id, Property&& property, int cases, int size)
{
    std::random_device random;
    const std::uint64_t seed = (std::uint64_t(random()) << 32) | random();
    std::printf("%s: seed %llu (replay: RC_PARAMS=\"seed=%llu max_success=%d max_size=%d\")\n", id.c_str(),
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), cases, size);
    std::fflush(stdout);
    checkSeeded(id, std::forward<Property>(property), seed, cases, size);
}

} // namespace mxtest
