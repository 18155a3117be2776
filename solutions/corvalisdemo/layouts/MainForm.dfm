object MainForm: TFrame
  Left = 0
  Top = 0
  Width = 1024
  Height = 680
  Tag = 1
  TabOrder = 0
  object MainMenu: TMainMenu
    Left = 48
    Top = 96
    object DocumentsItem: TMenuItem
      Caption = 'Id=Documents@Caption=Документы'
    end
    object LibrariesItem: TMenuItem
      Caption = 'Id=Libraries@Caption=Справочники'
    end
    object SystemItem: TMenuItem
      Caption = 'Id=cptSystem@Caption=Система'
      object SettingsItem: TMenuItem
        Caption = 'ShowSettings'
      end
      object LoadChangesItem: TMenuItem
        Caption = 'LoadChanges'
      end
      object SysLogItem: TMenuItem
        Caption = 'ShowSysLog'
      end
      object AboutItem: TMenuItem
        Caption = 'ShowAbout'
      end
      object QuitItem: TMenuItem
        Caption = 'Quit'
      end
    end
  end
  object NavigationBar: TToolBar
    Left = 0
    Top = 0
    Width = 1024
    Height = 58
    AutoSize = True
    ButtonHeight = 54
    ButtonWidth = 96
    Caption = '@navigation'
    ShowCaptions = True
    TabOrder = 0
  end
  object WorkArea: TPanel
    Left = 0
    Top = 58
    Width = 1024
    Height = 622
    Align = alClient
    BevelOuter = bvNone
    Caption = '@WorkArea?ViewType=Paged'
    ShowCaption = False
    TabOrder = 1
  end
end
