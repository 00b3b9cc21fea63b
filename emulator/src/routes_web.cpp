// The web pages the client opens in the browser.
#include "context.h"
#include "routes.h"

namespace nuvexa::emu {

namespace {

// The title appears twice, as the heading and, with " - Nuvexa" added, as the document title. Both
// arguments go into the HTML unescaped, so they must be finished markup; the callers below pass
// only literals.
std::string page(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title
        + " - Nuvexa</title></head>\n<body><h1>" + title + "</h1>\n" + body + "\n</body></html>\n";
}

}  // namespace

// Both handlers capture nothing and ignore the request: the pages are fixed text, served without a
// session and without touching the shared state. Each form posts back to its own page's path.
void registerWebRoutes(Context &ctx)
{
    ctx.server.Get("/site/forgot", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(page("Forgot password",
                             "<form method=\"post\" action=\"/site/forgot\"><label>Email "
                             "<input type=\"email\" name=\"email\"></label> "
                             "<button>Send reset link</button></form>"),
                        "text/html; charset=utf-8");
    });
    ctx.server.Get("/site/signup", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(page("Sign up",
                             "<form method=\"post\" action=\"/site/signup\"><label>Email "
                             "<input type=\"email\" name=\"email\"></label> <label>Password "
                             "<input type=\"password\" name=\"password\"></label> "
                             "<button>Create account</button></form>"),
                        "text/html; charset=utf-8");
    });
}

}  // namespace nuvexa::emu
