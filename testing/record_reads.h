#pragma once

// A table check for the records read from a head's answers: each answer either reads, or fails
// with an error whose message names the field at fault.

#include "core/error.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo::testing {

struct RecordReadCase {
    const char* answer;  // JSON text
    const char* failsOn; // the field the error names; empty: the answer reads
};

template <typename Record>
void expectReadsOrFailsNaming(const std::vector<RecordReadCase>& cases)
{
    for (const RecordReadCase& c : cases) {
        const Json answer = json::parse(std::string_view(c.answer));
        if (*c.failsOn == 0) {
            EXPECT_NO_THROW(Record::fromJson(answer)) << c.answer;
            continue;
        }
        try {
            Record::fromJson(answer);
            ADD_FAILURE() << "read " << c.answer;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.failsOn))) << c.answer << ": " << e.message().toStdString();
        }
    }
}

} // namespace tarvo::testing
