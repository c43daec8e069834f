/*
 * The texts of the alert action, the one source of the module's string table: kvserial.rc
 * includes this header for the Windows string table, action_text_table.cpp builds the table that
 * the Win32 layer reads on POSIX. Plain macros, so that the resource compiler reads them too.
 */
#ifndef KVSERIAL_RESOURCES_ACTION_TEXTS_H
#define KVSERIAL_RESOURCES_ACTION_TEXTS_H

/* The description that the host shows for the action. */
#define IDS_ACTION_DESCRIPTION 1371
#define ACTION_DESCRIPTION_TEXT "Send alert to remote system through Serial Connection"

/* The label of the action's one parameter, the name of the serial connection. */
#define IDS_CONNECTION_LABEL 1372
#define CONNECTION_LABEL_TEXT "Connection name"

#endif /* KVSERIAL_RESOURCES_ACTION_TEXTS_H */
