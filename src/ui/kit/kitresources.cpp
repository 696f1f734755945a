#include "ui/kit/kitresources.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

static void registerBundles()
{
    Q_INIT_RESOURCE(img);
    Q_INIT_RESOURCE(main);
    Q_INIT_RESOURCE(qss);
}

void initKitResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerBundles();
        // The program asks for "Microsoft Yahei" everywhere; Linux has other CJK fonts.
        QFont::insertSubstitutions("Microsoft Yahei",
                                   {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC",
                                    "Droid Sans Fallback"});
    });
}
