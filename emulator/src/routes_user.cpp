// Sign-in and sign-out. Like the service, refusals are HTTP 200 replies whose JSON "code"
// says what went wrong; an unknown or expired session is {"code": 201}. Every body member must
// have its JSON type (a number is not a text).
#include "context.h"
#include "routes.h"

namespace nuvexa::emu {

namespace {
// A body member that must be a JSON text when present (absent reads as the empty text): a
// number, null or anything else is not taken for one.
std::optional<std::string> textMember(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return std::string();
    if (!v.isString())
        return std::nullopt;
    return v.toString().toStdString();
}
}  // namespace

void registerUserRoutes(Context &ctx)
{
    // POST api/user/login {"user_email", "password", "app_key"}: a new session every time.
    ctx.server.Post("/api/user/login", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const auto body = Context::jsonBody(req);
        const auto appKey = body ? textMember(*body, "app_key") : std::nullopt;
        const auto emailMember = body ? textMember(*body, "user_email") : std::nullopt;
        const auto passwordMember = body ? textMember(*body, "password") : std::nullopt;
        if (!appKey || !emailMember || !passwordMember) {  // not an object, or a member not a text
            Context::reply(res, 400, "Invalid request");
            return;
        }
        if (*appKey != ctx.options.appKey) {
            Context::reply(res, 401, "Invalid app key");
            return;
        }
        const std::string &email = *emailMember;
        const std::string &password = *passwordMember;
        const auto account = email.empty() ? std::nullopt : ctx.state.accountByEmail(email);
        if (!account || password.empty() || account->password != password) {
            Context::reply(res, 400, "Email or password is incorrect");
            return;
        }
        const Session s = ctx.state.createSession(account->userId);
        Context::json(res,
                      QJsonObject{{"code", 200},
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
