// The markers of the modules that lie in the folders the loader searches for a bare name.
#ifndef LOADER_FOLDER_H
#define LOADER_FOLDER_H

#define LOADER_FOLDER_EXECUTABLE 1
#define LOADER_FOLDER_CURRENT 2

#endif
