#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "errors/InputError.h"
#include "support/thrown.h"
#include "tokens/TokenSigner.h"

namespace keepsafe_test {
namespace {

using keepsafe_sandbox::base64Url;
using keepsafe_sandbox::TokenSigner;
using keepsafe_service::InputError;

TEST(Base64Url, GivesTheExamplesOfItsStandardWithoutPadding)
{
    EXPECT_EQ(base64Url(""), "");
    EXPECT_EQ(base64Url("f"), "Zg");
    EXPECT_EQ(base64Url("fo"), "Zm8");
    EXPECT_EQ(base64Url("foo"), "Zm9v");
    EXPECT_EQ(base64Url("foob"), "Zm9vYg");
    EXPECT_EQ(base64Url("fooba"), "Zm9vYmE");
    EXPECT_EQ(base64Url("foobar"), "Zm9vYmFy");
}

TEST(Base64Url, UsesTheLettersThatAreSafeInAnAddress)
{
    EXPECT_EQ(base64Url("\xFB\xEF\xFF"), "--__");
    EXPECT_EQ(base64Url(std::string(3, '\0')), "AAAA");
}

/// Whether the signature is RS256 of the text, by the public key in the PEM text alone.
bool isSignedBy(const std::string& publicPem, const std::string& text, const std::string& signature)
{
    const std::unique_ptr<BIO, decltype(&BIO_free_all)> memory(
        BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size())), BIO_free_all);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(memory.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()), 1);
    const int result =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    ERR_clear_error();
    return result == 1;
}

/// One key for all tests: making one takes a tenth of a second.
const TokenSigner& signer()
{
    static const TokenSigner one = TokenSigner::generate();
    return one;
}

TEST(TokenSigner, MakesKeysOfTheBitsAskedFor)
{
    EXPECT_EQ(signer().keyBits(), 2048U);
    EXPECT_EQ(TokenSigner::generate(512).keyBits(), 512U);
}

TEST(TokenSigner, MakesAnotherKeyEachTime)
{
    EXPECT_NE(TokenSigner::generate(512).publicKeyPem(), TokenSigner::generate(512).publicKeyPem());
}

TEST(TokenSigner, SaysWhichKeyCannotBeMade)
{
    EXPECT_THAT(thrownBy<std::runtime_error>([] { (void)TokenSigner::generate(16); }).what(),
                testing::StartsWith("cannot generate an RSA key of 16 bits: "));
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST(TokenSigner, WritesKeysInTheFormsThatOthersRead)
{
    EXPECT_EQ(signer().publicKeyPem().rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0U);
    EXPECT_EQ(signer().privateKeyPem().rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0U);
}

TEST(TokenSigner, ReadsTheKeyThatItWrote)
{
    const TokenSigner again = TokenSigner::fromPrivateKeyPem(signer().privateKeyPem());
    EXPECT_EQ(again.publicKeyPem(), signer().publicKeyPem());
}

TEST(TokenSigner, RefusesTextThatIsNoRsaKey)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> elliptic(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const std::unique_ptr<BIO, decltype(&BIO_free_all)> memory(BIO_new(BIO_s_mem()), BIO_free_all);
    PEM_write_bio_PKCS8PrivateKey(memory.get(), elliptic.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* begin = nullptr;
    const auto length = static_cast<std::size_t>(BIO_get_mem_data(memory.get(), &begin));
    for (const std::string& text : {std::string(), std::string("no key"), signer().publicKeyPem(),
                                    signer().privateKeyPem().substr(0, 900), std::string(begin, length)}) {
        EXPECT_THROW((void)TokenSigner::fromPrivateKeyPem(text), InputError) << text;
    }
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST(TokenSigner, SignsHeaderAndPayloadAsTheyAre)
{
    const std::string token = signer().sign("no header", "[1, 2]");
    const std::size_t dot = token.rfind('.');

    EXPECT_EQ(token.substr(0, dot), base64Url("no header") + "." + base64Url("[1, 2]"));
    const std::string signature = signer().signature(token.substr(0, dot));
    EXPECT_EQ(token.substr(dot + 1), base64Url(signature));
    EXPECT_TRUE(isSignedBy(signer().publicKeyPem(), token.substr(0, dot), signature));
}

TEST(TokenSigner, SignaturesHoldForTheirOwnTextAndKeyOnly)
{
    const std::string signature = signer().signature("text");
    EXPECT_EQ(signature.size(), 256U);
    EXPECT_TRUE(isSignedBy(signer().publicKeyPem(), "text", signature));
    EXPECT_FALSE(isSignedBy(signer().publicKeyPem(), "Text", signature));
    EXPECT_FALSE(isSignedBy(TokenSigner::generate().publicKeyPem(), "text", signature));
}

TEST(TokenSigner, NamesRs256InTheUsualHeader)
{
    const std::string token = signer().sign("{}");
    EXPECT_EQ(token.substr(0, token.find('.')), base64Url(R"({"alg":"RS256","typ":"JWT"})"));
}

} // namespace
} // namespace keepsafe_test
