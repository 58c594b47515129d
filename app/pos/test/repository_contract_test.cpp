// The in-memory repository keeps the same contract as the till's own.
#include "in_memory_pos_repository.h"
#include "pos_repository_contract.h"

namespace tarvo::pos::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, PosRepositoryContract, ::testing::Types<InMemoryPosRepositoryFactory>);
} // namespace tarvo::pos::testing
