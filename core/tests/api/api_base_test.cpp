#include "api/api_base.h"
#include "api/errors.h"

#include <gtest/gtest.h>

namespace tamsel::api {
namespace {

TEST(ApiBase, NormalizeTrimsBlanksAndEveryTrailingSlash)
{
    EXPECT_EQ(normalizeApiBase("  https://api.example.org///  "), "https://api.example.org");
    EXPECT_EQ(normalizeApiBase("\thttps://api.example.org/v2/\n"), "https://api.example.org/v2");
    EXPECT_EQ(normalizeApiBase(" / "), "");
}

TEST(ApiBase, ProblemsInTheirOrder)
{
    const std::string fullAddress = std::string("Use a full address, like ") + kBuiltInApiBase;
    const std::string plainHttp = "Plain http would send your address across the network in the clear. "
                                  "Use https (http is allowed for .onion hosts only).";
    struct Row {
        const char *input;
        std::optional<std::string> problem;
    };
    const Row rows[] = {
        {"  https://api.example.org// ", std::nullopt},
        {"https://api.example.org:8443/base", std::nullopt},
        {"HTTPS://API.EXAMPLE.ORG", std::nullopt},
        {"http://abcdefghij.onion", std::nullopt},
        {"HTTP://ABCDEFGHIJ.ONION/", std::nullopt},
        {"   ", "Enter an address."},
        {"", "Enter an address."},
        {"api.example.org", fullAddress},
        {"https://", fullAddress},
        {"localhost:8080", fullAddress},
        {"https://exa mple.org", fullAddress},
        {"http://api.example.org", plainHttp},
        {"http://onion.example.org", plainHttp},
        {"ftp://api.example.org", "The address has to start with https://"},
        {"https://user:secret@api.example.org", "Remove the user:password part of the address."},
        {"http://user@abcdefghij.onion", "Remove the user:password part of the address."},
        {"https://api.example.org/?key=1", "Remove the ? or # part of the address."},
        {"https://api.example.org/#top", "Remove the ? or # part of the address."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(apiBaseProblem(row.input), row.problem);
    }
}

TEST(ApiBase, SafeBaseFallsBackToTheBuiltInServer)
{
    EXPECT_EQ(safeApiBase(" https://api.example.org/ "), "https://api.example.org");
    EXPECT_EQ(safeApiBase(""), kBuiltInApiBase);
    EXPECT_EQ(safeApiBase("http://api.example.org"), kBuiltInApiBase);
    EXPECT_EQ(safeApiBase("https://a:b@api.example.org"), kBuiltInApiBase);
    EXPECT_EQ(apiBaseProblem(kBuiltInApiBase), std::nullopt);
}

TEST(ApiBase, SafeBaseIsNeverATextTheRulesRefuse)
{
    // Each is refused as typed, though trimming and dropping slashes a second time would pass it.
    for (const std::string text : {"https://api.example.org/ /", "https://api.example.org/\t/", " https://api.example.org/ // "}) {
        EXPECT_NE(apiBaseProblem(text), std::nullopt) << text;
        EXPECT_EQ(safeApiBase(text), kBuiltInApiBase) << text;
    }
}

TEST(ApiErrors, TextFormNamesTheStatusOrNull)
{
    EXPECT_EQ(ApiException("database down", 500).toString(), "ApiException(500): database down");
    EXPECT_EQ(ApiException("server sent a malformed coin id").toString(),
              "ApiException(null): server sent a malformed coin id");
}

TEST(ApiErrors, HumanSentenceForEveryKindOfFailure)
{
    EXPECT_EQ(humanApiError(ApiTimeoutError("late")), "The server took too long to answer. Trying again shortly.");
    const std::string unreachable = "Could not reach the server. Check the internet connection.";
    EXPECT_EQ(humanApiError(ApiTransportError("Connection refused")), unreachable);
    EXPECT_EQ(humanApiError(ReplyShapeError("an array")), unreachable);
    EXPECT_EQ(humanApiError(std::runtime_error("anything else")), unreachable);
    EXPECT_EQ(humanApiError(ApiException("slow down", 429)), "The server is busy right now. Trying again shortly.");
    EXPECT_EQ(humanApiError(ApiException(kNonJsonReply, 503)),
              "That server address does not answer like a Tamsel server. Check the API server setting.");
    EXPECT_EQ(humanApiError(ApiException("database down", 500)), "database down");
    EXPECT_EQ(humanApiError(ApiException("server sent a bad height")), "server sent a bad height");
}

} // namespace
} // namespace tamsel::api
