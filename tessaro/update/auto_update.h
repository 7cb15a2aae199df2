#pragma once

// The update client of protocol "1.8": one query to the update service when
// constructed (on a thread of its own while the constructing thread keeps its
// windows answering), the answer's fields, campaigns by language, and the
// download of the offered version, kept only when its signature verifies.

#include "tessaro/update/update_answer.h"

#include <filesystem>
#include <list>
#include <string>

class IProgress;

inline constexpr int CodeUpdateNoDownload = 0x10004;
inline constexpr int CodeUpdateThreadFailed = 0x100D0;

class IAutoUpdate {
public:
    virtual ~IAutoUpdate() = default;
    virtual int ShouldIUpdate(bool& update) = 0;
    virtual int GetDownloadURL(std::string& url) = 0;
    virtual int GetLocalURL(std::u16string& path) = 0;
    // Downloads the offered file into the folder (Windows form).
    virtual int DownloadLastestVersion(const std::u16string& folder, IProgress* progress) = 0;
    virtual int GetMarketingCampain(const std::string& language, std::string& url, int& id,
                                    std::string& title) = 0;
    virtual int CheckParameters() = 0;
    virtual int GetHomePage(std::u16string& page) = 0;
    virtual int GetOnlineProviderFromUpdate(std::u16string& provider) = 0;
};

// The update host, "name" or "name:port" (a build setting); tests point it at
// their own server.
std::string UpdateHost();
void SetUpdateHost(const std::string& host);
// The publisher's certificates (PEM) that a download's signature must chain
// to (a build setting). Without them no download is kept.
std::filesystem::path UpdateSigningCertificates();
void SetUpdateSigningCertificates(const std::filesystem::path& pemFile);

class AutoUpdate_v1_8 : public IAutoUpdate {
public:
    // Sends the query and waits for its answer; always completes.
    AutoUpdate_v1_8(int product, std::string version, std::string affiliate, std::string vid,
                    std::string pid);
    ~AutoUpdate_v1_8() override = default;

    int ShouldIUpdate(bool& update) override;
    int GetDownloadURL(std::string& url) override;
    int GetLocalURL(std::u16string& path) override;
    // 0 kept; 0x10004 nothing offered; 1 failed, not over https, a file name
    // that would leave the folder, or a signature that is missing or does not
    // verify; 0x1006A stopped by the user. The download replaces a file of
    // the same name only once its signature verified; otherwise nothing of it
    // stays and that file is left as it was.
    int DownloadLastestVersion(const std::u16string& folder, IProgress* progress) override;
    int GetMarketingCampain(const std::string& language, std::string& url, int& id,
                            std::string& title) override;
    int CheckParameters() override { return 0; }
    int GetHomePage(std::u16string& page) override;
    int GetOnlineProviderFromUpdate(std::u16string& provider) override;

    // The HTTP status (or -1, -2, -3) when it is not 200, else the decoding's result.
    int RequestServer();
    int DecodeServerAnswer(const std::string& body);
    // The outcome of the constructor's request: 0, or 0x100D0.
    int GetRequestResult() const { return cRequestResult; }

private:
    int WaitForRequest();
    std::string BuildQuery() const;

    int cProduct;
    std::string cVersion;
    std::string cAffiliate;
    std::string cVid;
    std::string cPid;
    std::string cBaseUrl;
    std::string cQuery;
    std::string cDownloadUrl;
    std::u16string cLocalFile;
    std::u16string cHomePage;
    std::u16string cProvider = u"1";
    std::list<CMarketingCampain> cCampaigns;
    int cRequestResult = 0;
};
