/*
 * Runs the cleanup subcommand. Any argument ends it with the usage text: on stdout with 0 for
 * help, otherwise on stderr with 2. Otherwise it registers the factory defaults, checks the source
 * folder, and runs the empty-folder pass, which prints its lines on the console.
 */
#include "CleanupCommand.h"

#include "app/AppController.h"
#include "app/ConsoleCleanupProgress.h"
#include "app/ConsoleStatusView.h"
#include "config/PreferenceRegistration.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QFileInfo>
#include <QTextStream>

int CleanupCommand::run(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        const bool help = args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h");
        (help ? out : err)
            << "Usage: ardo-veridevuzare cleanup\n\n"
            << "Deletes the empty folders of the source folder, as a quit does when\n"
            << "prefDeleteEmptyFtpFolders is YES. The source folder's own subfolders are kept.\n";
        return help ? 0 : 2;
    }
    // Registered first, so a preference that was never written reads its factory default.
    PreferenceRegistration::setupFactoryDefaults(PreferenceStore::standard());
    const QString source = Preferences::getLocalSourceUploadFolder();
    // An unset path or one that is not a directory ends with 1 and tells the operator how to set
    // it.
    if (source.isEmpty() || !QFileInfo(source).isDir()) {
        err << "ardo-veridevuzare cleanup: the source folder [" << source << "] is not a folder; set it with "
            << "'ardo-veridevuzare defaults write prefLocalSourceUploadFolder PATH'\n";
        return 1;
    }
    ConsoleStatusView view;
    // Declared after the view, so the progress is destroyed before the view it prints through.
    ConsoleCleanupProgress progress(&view);
    AppController::deleteEmptySourceFolders(&progress);
    return 0;
}
