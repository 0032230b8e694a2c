// The close callback: asks the program's own quit endpoint to end it.
#include "app/http_client.h"
#include "appwin/appwin.h"

namespace zimbrel::appwin {
namespace {

// The base address ("http://127.0.0.1:P/") without its final "/", then "/api/quit".
std::string quitUrl(const std::string& base) {
  std::string url = base;
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/api/quit";
}

void postQuit(const std::string& base, const std::string& token) {
  (void)httpRequest("POST", quitUrl(base), token, "{}", kQuitTimeout);
}

}  // namespace

CloseCallback quitIfIdle(std::function<bool()> idleTest, std::string base, std::string token) {
  return [idleTest = std::move(idleTest), base = std::move(base), token = std::move(token)] {
    if (!idleTest()) return;
    postQuit(base, token);
  };
}

}  // namespace zimbrel::appwin
