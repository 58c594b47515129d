// The in-memory repository keeps the same contract as the till's own.
#include "testing/pos/in_memory_pos_repository.h"
#include "testing/pos/pos_repository_contract.h"

namespace tarvo::pos::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, PosRepositoryContract, ::testing::Types<InMemoryPosRepositoryFactory>);
} // namespace tarvo::pos::testing
