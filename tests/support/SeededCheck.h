#pragma once

// A RapidCheck property run as one test with a fixed seed and a bounded number of cases, so that
// every run checks the same cases; RC_PARAMS, when set, takes the place of the fixed values (a
// longer or fresh-seeded run by hand).
#include <cstdint>
#include <cstdlib>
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

} // namespace mxtest
