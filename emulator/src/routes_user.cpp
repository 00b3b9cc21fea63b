// Sign-in and sign-out. Like the service, refusals are HTTP 200 replies whose JSON "code"
// says what went wrong.
#include "context.h"
#include "routes.h"

namespace nuvexa::emu {

void registerUserRoutes(Context &ctx)
{
    // POST api/user/login {"user_email", "password", "app_key"}: a new session every time.
    ctx.server.Post("/api/user/login", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto body = Context::jsonBody(req);
        if (!body) {
            Context::reply(res, 400, "Invalid request");
            return;
        }
        if (Context::text(*body, "app_key") != ctx.options.appKey) {
            Context::reply(res, 401, "Invalid app key");
            return;
        }
        const std::string email = Context::text(*body, "user_email");
        const std::string password = Context::text(*body, "password");
        const auto account = email.empty() ? std::nullopt : ctx.state.accountByEmail(email);
        if (!account || password.empty() || account->password != password) {
            Context::reply(res, 400, "Email or password is incorrect");
            return;
        }
        const Session s = ctx.state.createSession(account->userId);
        Context::json(res, QJsonObject{{"code", 200},
                                       {"msg", "Login success"},
                                       {"session_id", QString::fromStdString(s.id)},
                                       {"token", QString::fromStdString(s.token)}});
    });

    // GET api/user/logout with the "session_id" cookie.
    ctx.server.Get("/api/user/logout", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto s = ctx.session(req);
        if (!s || !ctx.state.endSession(s->id)) {
            Context::sessionExpired(res);
            return;
        }
        Context::reply(res, 200, "Logout success");
    });
}

}  // namespace nuvexa::emu
