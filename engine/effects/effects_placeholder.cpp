// The effect set; each effect lives in its family folder.
