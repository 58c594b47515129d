#pragma once

#include "core/error.h"

#include <QString>

#include <gtest/gtest.h>

// Expects `read` to refuse its answer with a TypeError whose message names `field`; `name`
// tells the case in a failure.
template <typename Read>
void expectRefusedNaming(const char* name, const char* field, Read read)
{
    try {
        read();
        ADD_FAILURE() << name << ": read without a failure";
    } catch (const tarvo::TypeError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromLatin1(field))) << name << ": " << e.message().toStdString();
    }
}
