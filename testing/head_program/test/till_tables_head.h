#pragma once

#include "pos_till/till_schema.h"
#include "sync/crypto/signing.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"
#include "testing/replica/test_replica.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarvo::testing {

// The test head's services over a head replica that holds the tills' tables of the seeded branch,
// every feature added, for tests that ask the head's calls directly.
class TillTablesHeadTest : public ::testing::Test {
protected:
    TillTablesHeadTest() : enrol(&company)
    {
        TestReplicaOptions options;
        options.company = company.id();
        options.scopes = till::tillScopes(SeededCompany::kBranch);
        options.schema = till::tillSchema();
        options.manifest = till::tillManifest();
        replica = openTestReplica(dir.filePath(QStringLiteral("head.db")),
                                  std::make_shared<sync::P256SoftwareKey>(company.headKey()), options);
        services = std::make_unique<HeadServices>(dir.path(), &company, replica->shared(), &enrol);
        services->setDatabase(&replica->database());
        addAllServices(*services);
    }

    QTemporaryDir dir;
    EnrolCompany company;
    TestEnrolHead enrol;
    std::unique_ptr<TestReplica> replica;
    std::unique_ptr<HeadServices> services;
};

} // namespace tarvo::testing
