#pragma once
// A plain published member of a model: getter, a setter that announces changes only, and a
// <name>Changed signal. Used inside a Q_OBJECT class body; leaves the access at private.
#define NVX_PUBLISHED(Type, name, Setter)                                                                              \
    Q_PROPERTY(Type name READ name WRITE Setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    const Type &name() const { return m_##name; }                                                                      \
    void Setter(const Type &value)                                                                                     \
    {                                                                                                                  \
        if (m_##name == value)                                                                                         \
            return;                                                                                                    \
        m_##name = value;                                                                                              \
        emit name##Changed();                                                                                          \
    }                                                                                                                  \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name{};
