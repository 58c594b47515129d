// Hot paths of the replication engine, each beside its floor measured in the same run:
// our signature check beside Botan's bare verify of the same key and message, and the
// canonical bytes of a batch-sized value beside nlohmann's dump() of the same value.

#include "sync/crypto/canonical_json.h"
#include "sync/data/hlc.h"
#include "sync/crypto/signing.h"

#include <benchmark/benchmark.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>

namespace {

using namespace tarvo;
using namespace tarvo::sync;

// A change batch of 50 row changes, about the size the till sends after a busy minute.
Json batchValue()
{
    Json changes = Json::array();
    for (int i = 0; i < 50; ++i) {
        Json cols = Json::object();
        cols["sale_id"] = "0190f3a2-7c41-7b21-9e55-" + std::to_string(100000000000 + i);
        cols["product_id"] = "prod-" + std::to_string(i % 7);
        cols["name"] = "Kopi susu gula aren \u00e9 " + std::to_string(i);
        cols["quantity"] = i % 5 + 1;
        cols["unit_price"] = 18000 + i * 500;
        cols["discount"] = 0;
        cols["tax"] = 1980;
        cols["branch_id"] = "b1";
        cols["note"] = nullptr;
        cols["voided"] = false;
        Json change = Json::object();
        change["hlc"] = Hlc(1735689600000 + i, i % 3, QStringLiteral("pos-a1b2c3")).toString().toStdString();
        change["table"] = "pos_sale_lines";
        change["row"] = "0190f3a2-7c41-7b21-9e55-" + std::to_string(i) + "-1";
        change["op"] = "insert";
        change["cols"] = std::move(cols);
        changes.push_back(std::move(change));
    }
    Json batch = Json::object();
    batch["v"] = 1;
    batch["minApp"] = "1.4.0";
    batch["company"] = "acme";
    batch["scope"] = "branch:b1";
    batch["author"] = "pos-a1b2c3";
    batch["from"] = 41;
    batch["to"] = 41;
    batch["changes"] = std::move(changes);
    return batch;
}

struct Fixture {
    P256SoftwareKey key = P256SoftwareKey::generate(QStringLiteral("pos-a1b2c3"));
    QByteArray message = canonicalJsonBytes(batchValue());
    QByteArray signature = key.signNow(message);
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

void BM_VerifyOurs(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        const bool ok = verifyP256(f.key.publicKey(), f.message, f.signature);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("signature refused");
    }
}
BENCHMARK(BM_VerifyOurs);

// Our check with a key it has not seen lately: sixteen keys in turn, more than it keeps ready.
void BM_VerifyOursColdKey(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<std::pair<QByteArray, QByteArray>> signed_;
    for (int i = 0; i < 16; ++i) {
        const P256SoftwareKey key = P256SoftwareKey::generate(QStringLiteral("k"));
        signed_.emplace_back(key.publicKey(), key.signNow(f.message));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [publicKey, signature] = signed_[i++ % signed_.size()];
        const bool ok = verifyP256(publicKey, f.message, signature);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("signature refused");
    }
}
BENCHMARK(BM_VerifyOursColdKey);

// The floor: a verifier built once for the key, verifying the same message and signature.
void BM_VerifyBotanBare(benchmark::State& state)
{
    const Fixture& f = fixture();
    const Botan::EC_Group group("secp256r1");
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.key.publicKey().constData());
    const Botan::ECDSA_PublicKey key(group, group.OS2ECP(bytes, 65));
    Botan::PK_Verifier verifier(key, "EMSA1(SHA-256)", Botan::IEEE_1363);
    const auto* msg = reinterpret_cast<const uint8_t*>(f.message.constData());
    const auto* sig = reinterpret_cast<const uint8_t*>(f.signature.constData());
    for (auto _ : state) {
        const bool ok = verifier.verify_message(msg, std::size_t(f.message.size()), sig, 64);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("signature refused");
    }
}
BENCHMARK(BM_VerifyBotanBare);

void BM_CanonicalBatch(benchmark::State& state)
{
    const Json value = batchValue();
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray bytes = canonicalJsonBytes(value);
        size = std::size_t(bytes.size());
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}
BENCHMARK(BM_CanonicalBatch);

// The floor: nlohmann's compact dump of the same value, in its own key order.
void BM_DumpBatch(benchmark::State& state)
{
    const Json value = batchValue();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}
BENCHMARK(BM_DumpBatch);

} // namespace

BENCHMARK_MAIN();
