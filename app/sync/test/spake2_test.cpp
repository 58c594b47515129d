/*
 * Checks the SPAKE2 password exchange on P-256 against the RFC vectors, then with fresh random
 * sides and with bad input. Two sides start from the same w and identities, each publishes a
 * share, and finish turns the other's share into keys. A wrong password raises no error there: the
 * keys just differ, and only the exchange of confirmations reveals it. A side can finish once, so
 * tests that need another run create new sides. startWith fixes the secret scalar for repeatable
 * results, while start draws a new one.
 */
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/spake2.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

QByteArray spake2Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// RFC 9382, appendix B: SPAKE2-P256-SHA256-HKDF-HMAC, no additional data.
struct Vector {
    // The identities enter the transcript as plain text behind their lengths. Swapping them would
    // change the keys, so both sides must be started with the same order.
    const char* idA;
    const char* idB;
    // The shared secret scalar, given to both sides alike. The x and y below are the private
    // scalars of the first and second side, and pA and pB are the shares expected from them.
    const char* w;
    const char* x;
    const char* pA;
    const char* y;
    const char* pB;
    // The shared point as it must appear inside the transcript. The test finds it by its offset,
    // since it isn't compared with a field of its own.
    const char* k;
    // The whole transcript in hex. Each part follows its length as 8 little-endian bytes:
    // 0600000000000000 stands before the six letters of "server", and 4100000000000000 before a
    // 65-byte point.
    const char* tt;
    const char* ke;
    // Compared with the last 16 bytes of the transcript's SHA-256, computed in the test itself.
    const char* ka;
    const char* kcA;
    const char* kcB;
    const char* confA;
    const char* confB;
};

// The four vectors cover the identities both given, the first empty, the second empty and both
// empty. An empty identity still puts its 8 zero length bytes into the transcript, so the later
// offsets shift only by the missing letters.
const Vector vectors[] = {
    {"server", "client",
     "2ee57912099d31560b3a44b1184b9b4866e904c49d12ac5042c97dca461b1a5f",
     "43dd0fd7215bdcb482879fca3220c6a968e66d70b1356cac18bb26c84a78d729",
     "04a56fa807caaa53a4d28dbb9853b9815c61a411118a6fe516a8798434751470f9010153ac33d0d5f2047ffdb1a3e42c9b4e6be662766e1eeb4116988ede5f912c",
     "dcb60106f276b02606d8ef0a328c02e4b629f84f89786af5befb0bc75b6e66be",
     "0406557e482bd03097ad0cbaa5df82115460d951e3451962f1eaf4367a420676d09857ccbc522686c83d1852abfa8ed6e4a1155cf8f1543ceca528afb591a1e0b7",
     "0412af7e89717850671913e6b469ace67bd90a4df8ce45c2af19010175e37eed69f75897996d539356e2fa6a406d528501f907e04d97515fbe83db277b715d3325",
     "06000000000000007365727665720600000000000000636c69656e74410000000000000004a56fa807caaa53a4d28dbb9853b9815c61a411118a6fe516a8798434751470f901"
     "0153ac33d0d5f2047ffdb1a3e42c9b4e6be662766e1eeb4116988ede5f912c41000000000000000406557e482bd03097ad0cbaa5df82115460d951e3451962f1eaf4367a4206"
     "76d09857ccbc522686c83d1852abfa8ed6e4a1155cf8f1543ceca528afb591a1e0b741000000000000000412af7e89717850671913e6b469ace67bd90a4df8ce45c2af190101"
     "75e37eed69f75897996d539356e2fa6a406d528501f907e04d97515fbe83db277b715d332520000000000000002ee57912099d31560b3a44b1184b9b4866e904c49d12ac5042"
     "c97dca461b1a5f",
     "0e0672dc86f8e45565d338b0540abe69", "15bdf72e2b35b5c9e5663168e960a91b",
     "00c12546835755c86d8c0db7851ae86f", "a9fa3406c3b781b93d804485430ca27a",
     "58ad4aa88e0b60d5061eb6b5dd93e80d9c4f00d127c65b3b35b1b5281fee38f0",
     "d3e2e547f1ae04f2dbdbf0fc4b79f8ecff2dff314b5d32fe9fcef2fb26dc459b"},
    {"", "client",
     "0548d8729f730589e579b0475a582c1608138ddf7054b73b5381c7e883e2efae",
     "403abbe3b1b4b9ba17e3032849759d723939a27a27b9d921c500edde18ed654b",
     "04a897b769e681c62ac1c2357319a3d363f610839c4477720d24cbe32f5fd85f44fb92ba966578c1b712be6962498834078262caa5b441ecfa9d4a9485720e918a",
     "903023b6598908936ea7c929bd761af6039577a9c3f9581064187c3049d87065",
     "04e0f816fd1c35e22065d5556215c097e799390d16661c386e0ecc84593974a61b881a8c82327687d0501862970c64565560cb5671f696048050ca66ca5f8cc7fc",
     "048f83ec9f6e4f87cc6f9dc740bdc2769725f923364f01c84148c049a39a735ebda82eac03e00112fd6a5710682767cff5361f7e819e53d8d3c3a2922e0d837aa6",
     "00000000000000000600000000000000636c69656e74410000000000000004a897b769e681c62ac1c2357319a3d363f610839c4477720d24cbe32f5fd85f44fb92ba966578c1"
     "b712be6962498834078262caa5b441ecfa9d4a9485720e918a410000000000000004e0f816fd1c35e22065d5556215c097e799390d16661c386e0ecc84593974a61b881a8c82"
     "327687d0501862970c64565560cb5671f696048050ca66ca5f8cc7fc4100000000000000048f83ec9f6e4f87cc6f9dc740bdc2769725f923364f01c84148c049a39a735ebda8"
     "2eac03e00112fd6a5710682767cff5361f7e819e53d8d3c3a2922e0d837aa620000000000000000548d8729f730589e579b0475a582c1608138ddf7054b73b5381c7e883e2ef"
     "ae",
     "642f05c473c2cd79909f9a841e2f30a7", "0bf89b18180af97353ba198789c2b963",
     "c6be376fc7cd1301fd0a13adf3e7bffd", "b7243f4ae60440a49b3f8cab3c1fba07",
     "47d29e6666af1b7dd450d571233085d7a9866e4d49d2645e2df975489521232b",
     "3313c5cefc361d27fb16847a91c2a73b766ffa90a4839122a9b70a2f6bd1d6df"},
    {"server", "",
     "626e0cdc7b14c9db3e52a0b1b3a768c98e37852d5db30febe0497b14eae8c254",
     "07adb3db6bc623d3399726bfdbfd3d15a58ea776ab8a308b00392621291f9633",
     "04f88fb71c99bfffaea370966b7eb99cd4be0ff1a7d335caac4211c4afd855e2e15a873b298503ad8ba1d9cbb9a392d2ba309b48bfd7879aefd0f2cea6009763b0",
     "b6a4fc8dbb629d4ba51d6f91ed1532cf87adec98f25dd153a75accafafedec16",
     "040c269d6be017dccb15182ac6bfcd9e2a14de019dd587eaf4bdfd353f031101e7cca177f8eb362a6e83e7d5e729c0732e1b528879c086f39ba0f31a9661bd34db",
     "0445ee233b8ecb51ebd6e7da3f307e88a1616bae2166121221fdc0dadb986afaf3ec8a988dc9c626fa3b99f58a7ca7c9b844bb3e8dd9554aafc5b53813504c1cbe",
     "06000000000000007365727665720000000000000000410000000000000004f88fb71c99bfffaea370966b7eb99cd4be0ff1a7d335caac4211c4afd855e2e15a873b298503ad"
     "8ba1d9cbb9a392d2ba309b48bfd7879aefd0f2cea6009763b04100000000000000040c269d6be017dccb15182ac6bfcd9e2a14de019dd587eaf4bdfd353f031101e7cca177f8"
     "eb362a6e83e7d5e729c0732e1b528879c086f39ba0f31a9661bd34db41000000000000000445ee233b8ecb51ebd6e7da3f307e88a1616bae2166121221fdc0dadb986afaf3ec"
     "8a988dc9c626fa3b99f58a7ca7c9b844bb3e8dd9554aafc5b53813504c1cbe2000000000000000626e0cdc7b14c9db3e52a0b1b3a768c98e37852d5db30febe0497b14eae8c2"
     "54",
     "005184ff460da2ce59062c87733c299c", "3521297d736598fc0a1127600efa1afb",
     "f3da53604f0aeecea5a33be7bddf6edf", "9e3f86848736f159bd92b6e107ec6799",
     "bc9f9bbe99f26d0b2260e6456e05a86196a3307ec6663a18bf6ac825736533b2",
     "c2370e1bf813b086dff0d834e74425a06e6390f48f5411900276dcccc5a297ec"},
    {"", "",
     "7bf46c454b4c1b25799527d896508afd5fc62ef4ec59db1efb49113063d70cca",
     "8cef65df64bb2d0f83540c53632de911b5b24b3eab6cc74a97609fd659e95473",
     "04a65b367a3f613cf9f0654b1b28a1e3a8a40387956c8ba6063e8658563890f46ca1ef6a676598889fc28de2950ab8120b79a5ef1ea4c9f44bc98f585634b46d66",
     "d7a66f64074a84652d8d623a92e20c9675c61cb5b4f6a0063e4648a2fdc02d53",
     "04589f13218822710d98d8b2123a079041052d9941b9cf88c6617ddb2fcc0494662eea8ba6b64692dc318250030c6af045cb738bc81ba35b043c3dcb46adf6f58d",
     "041a3c03d51b452537ca2a1fea6110353c6d5ed483c4f0f86f4492ca3f378d40a994b4477f93c64d928edbbcd3e85a7c709b7ea73ee97986ce3d1438e135543772",
     "00000000000000000000000000000000410000000000000004a65b367a3f613cf9f0654b1b28a1e3a8a40387956c8ba6063e8658563890f46ca1ef6a676598889fc28de2950a"
     "b8120b79a5ef1ea4c9f44bc98f585634b46d66410000000000000004589f13218822710d98d8b2123a079041052d9941b9cf88c6617ddb2fcc0494662eea8ba6b64692dc3182"
     "50030c6af045cb738bc81ba35b043c3dcb46adf6f58d4100000000000000041a3c03d51b452537ca2a1fea6110353c6d5ed483c4f0f86f4492ca3f378d40a994b4477f93c64d"
     "928edbbcd3e85a7c709b7ea73ee97986ce3d1438e13554377220000000000000007bf46c454b4c1b25799527d896508afd5fc62ef4ec59db1efb49113063d70cca",
     "fc6374762ba5cf11f4b2caa08b2cd1b9", "907ae0e26e8d6234318d91583cd74c86",
     "5dbd2f477166b7fb6d61febbd77a5563", "7689b4654407a5faeffdc8f18359d8a3",
     "dfb4db8d48ae5a675963ea5e6c19d98d4ea028d8e898dad96ea19a80ade95dca",
     "d0f0609d1613138d354f7e95f19fb556bf52d751947241e8c7118df5ef0ae175"},
};

TEST(Spake2, Rfc9382TestVectors)
{
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::string("A='") + v.idA + "', B='" + v.idB + "'");
        // The flag selects the role, true for the first side. The identities and w are passed in
        // the same order on both sides; only the flag and the private scalar differ.
        Spake2 a = Spake2::startWith(true, v.idA, v.idB, spake2Hex(v.w), spake2Hex(v.x));
        Spake2 b = Spake2::startWith(false, v.idA, v.idB, spake2Hex(v.w), spake2Hex(v.y));
        EXPECT_EQ(a.share().toHex(), v.pA);
        EXPECT_EQ(b.share().toHex(), v.pB);

        // Each side takes the other's share, and both must arrive at identical keys, so the loop
        // below holds the two results to the same expected values.
        const Spake2Keys keysA = a.finish(b.share());
        const Spake2Keys keysB = b.finish(a.share());
        for (const Spake2Keys& keys : {keysA, keysB}) {
            EXPECT_EQ(keys.tt.toHex(), v.tt);
            // K stands in the transcript after the two identities and the two shares.
            const qsizetype kAt = 8 + qsizetype(strlen(v.idA)) + 8 + qsizetype(strlen(v.idB)) + 2 * (8 + 65) + 8;
            // For "server" and "client" the offset is 8 + 6 + 8 + 6 + 2 * 73 + 8 = 182; with both
            // identities empty it is 170. The final 8 steps over the point's own length field.
            EXPECT_EQ(keys.tt.mid(kAt, 65).toHex(), v.k);
            EXPECT_EQ(keys.ke.toHex(), v.ke);
            EXPECT_EQ(sha256(keys.tt).right(16).toHex(), v.ka);
            EXPECT_EQ(keys.kcA.toHex(), v.kcA);
            EXPECT_EQ(keys.kcB.toHex(), v.kcB);
            EXPECT_EQ(keys.confirmationA().toHex(), v.confA);
            EXPECT_EQ(keys.confirmationB().toHex(), v.confB);
        }
        EXPECT_TRUE(keysA.isA);
        EXPECT_FALSE(keysB.isA);
        // confirms checks what the other side sent. It therefore depends on isA, which says whose
        // confirmation to expect.
        EXPECT_TRUE(keysA.confirms(keysB.confirmationB()));
        EXPECT_TRUE(keysB.confirms(keysA.confirmationA()));
        // Each side accepts only the other's confirmation.
        EXPECT_FALSE(keysA.confirms(keysA.confirmationA()));
        // Accepting its own confirmation would let a side be convinced by an echo of its own
        // message, without the peer knowing the password.
        EXPECT_FALSE(keysB.confirms(keysB.confirmationB()));
        // A correct beginning isn't enough. A comparison that stopped at the shorter length would
        // accept these 16 bytes, and the empty value below too.
        EXPECT_FALSE(keysA.confirms(keysB.confirmationB().left(16)));
        EXPECT_FALSE(keysA.confirms({}));
    }
}

TEST(Spake2, MaskingPointsAreTheFixedP256PointsMAndN)
{
    // These points mask the shares, so both sides must use the same ones; a differing constant
    // would make honest sides disagree.
    const QByteArray m = spake2PointM();
    const QByteArray n = spake2PointN();
    ASSERT_EQ(m.size(), 65);
    // Compressed: the prefix 02 or 03 by the parity of y, then x.
    EXPECT_EQ(m.mid(1, 32).toHex(), "886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f");
    // Byte 64 is the last byte of Y, so its lowest bit gives the parity. Even stands for the
    // prefix 02, as for M, and odd for 03, as for N. Together with X this settles the whole point.
    EXPECT_EQ(m[64] & 1, 0);
    EXPECT_EQ(n.mid(1, 32).toHex(), "d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49");
    EXPECT_EQ(n[64] & 1, 1);
}

TEST(Spake2, FreshSidesAgreeOnlyWithTheSamePassword)
{
    // 48 bytes is wider than the 32-byte order, and the reduction brings it down to a scalar that
    // start accepts. The two inputs differ in each byte and stand for two passwords.
    const QByteArray w = reduceModP256Order(QByteArray(48, '\x5a'));
    const QByteArray otherW = reduceModP256Order(QByteArray(48, '\x5b'));
    // start takes no role flag: it creates the first side, which the isA check below confirms.
    Spake2 a = Spake2::start("device", "head", w);
    Spake2 a2 = Spake2::start("device", "head", w);
    EXPECT_NE(a.share(), a2.share()); // a fresh x each time
    EXPECT_TRUE(a.isA());

    // The second side uses the small fixed scalar 7, padded to 32 bytes. Keys still agree, because
    // each side needs only the other's share and not its scalar.
    Spake2 b = Spake2::startWith(false, "device", "head", w, QByteArray(31, '\0') + '\x07');
    const Spake2Keys keysA = a.finish(b.share());
    const Spake2Keys keysB = b.finish(a.share());
    EXPECT_EQ(keysA.ke, keysB.ke);
    EXPECT_TRUE(keysA.confirms(keysB.confirmationB()));

    // A new pair, because a and b have already finished. Here the first side holds a different w
    // while the identities stay the same, so the password is the only disagreement.
    Spake2 wrongA = Spake2::start("device", "head", otherW);
    Spake2 b2 = Spake2::startWith(false, "device", "head", w, QByteArray(31, '\0') + '\x09');
    // Both finish calls succeed although the passwords differ. Callers must exchange and check
    // confirmations before using the keys, since nothing earlier reports the mismatch.
    const Spake2Keys wrongKeysA = wrongA.finish(b2.share());
    const Spake2Keys keysB2 = b2.finish(wrongA.share());
    EXPECT_NE(wrongKeysA.ke, keysB2.ke);
    EXPECT_FALSE(wrongKeysA.confirms(keysB2.confirmationB()));
    EXPECT_FALSE(keysB2.confirms(wrongKeysA.confirmationA()));
}

TEST(Spake2, RefusesBadSharesScalarsAndASecondFinish)
{
    // The number 1 as a 32-byte big-endian scalar, the smallest private scalar allowed.
    const QByteArray one = QByteArray(31, '\0') + '\x01';
    const QByteArray w = reduceModP256Order(QByteArray(48, '\x33'));
    Spake2 peer = Spake2::startWith(false, "a", "b", w, one);

    QByteArray offCurve = peer.share();
    offCurve[64] = char(offCurve[64] ^ 1);
    QByteArray compressed = peer.share().left(33);
    // The prefix follows the parity of Y, so this is a correct compressed encoding of the peer's
    // share. It is refused for its form and not because it names another point.
    compressed[0] = char(2 + (peer.share()[64] & 1));
    // The first four shares fail when they are decoded as points. The last is a valid point and
    // passes that step, so it must be caught later, once the mask is removed: N - 1 * N leaves no
    // usable shared point, hence the different message.
    const struct {
        const char* what;
        QByteArray w;
        QByteArray share;
        const char* message;
    } cases[] = {
        {"compressed", w, compressed, "Not a P-256 point"},
        {"off the curve", w, offCurve, "Not a P-256 point"},
        {"empty", w, {}, "Not a P-256 point"},
        {"the point at infinity", w, QByteArray(1, '\0'), "Not a P-256 point"},
        // With w = 1, a share of N unmasks to the point at infinity.
        {"w times N", one, spake2PointN(), "No shared key"},
    };
    for (const auto& c : cases) {
        // A new side for each case, so no result depends on what an earlier refused share left
        // behind.
        Spake2 a = Spake2::start("a", "b", c.w);
        try {
            a.finish(c.share);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const Spake2Failed& e) {
            EXPECT_EQ(e.toString(), QStringLiteral("Spake2Failed: ") + QLatin1String(c.message)) << c.what;
        }
    }

    Spake2 a = Spake2::start("a", "b", w);
    // The first finish must succeed. The second is refused even with the same good share, so a
    // secret scalar serves one exchange only.
    a.finish(peer.share());
    try {
        a.finish(peer.share());
        ADD_FAILURE() << "finished twice";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A SPAKE2 side finishes once"));
    }

    const QByteArray order = spake2Hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    // w must be exactly 32 bytes and below n. The list holds n itself, a larger value, one byte
    // too few and no bytes at all, and the error names the argument at fault.
    for (const QByteArray& badW : {order, QByteArray(32, '\xff'), QByteArray(31, '\x01'), QByteArray()}) {
        try {
            Spake2::start("a", "b", badW);
            ADD_FAILURE() << "w " << badW.toHex().constData() << " accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), QStringLiteral("w"));
        }
    }
    // Zero is allowed for w, since a reduction modulo n can give it. The private scalar is
    // stricter: it must lie in 1 to n - 1, so zero and n are both refused below.
    EXPECT_NO_THROW(Spake2::start("a", "b", QByteArray(32, '\0')));
    EXPECT_THROW(Spake2::startWith(true, "a", "b", w, QByteArray(32, '\0')), ArgumentError);
    EXPECT_THROW(Spake2::startWith(true, "a", "b", w, order), ArgumentError);

    // Reduction modulo n.
    EXPECT_EQ(reduceModP256Order(order), QByteArray(32, '\0'));
    EXPECT_EQ(reduceModP256Order(QByteArray(16, '\0') + order), QByteArray(32, '\0'));
    EXPECT_EQ(reduceModP256Order(one), one);
}

} // namespace
} // namespace tarvo::sync
